#pragma once

#include "recorder/audio_input.h"
#include "support/command.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumaro {

// The `config` argument of start_recording; every field may be left out.
struct RecConfigIn {
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint16_t> channels;
    std::optional<std::uint16_t> bit_depth;
    std::optional<std::string> device_id;
};

// Reads `config` of the request: an object, an array of the four fields in order, or
// nothing. A failure is the shell's argument error.
Result<RecConfigIn> read_rec_config(const CommandRequest& request);

// What a recording asks for once the request is normalised.
struct RecRequest {
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    std::uint16_t bit_depth = 24;
    std::optional<std::string> device_id; // never empty
    bool operator==(const RecRequest&) const = default;
};

RecRequest normalise_rec_config(const RecConfigIn& config);

// The stream configurations to try on a device with the given default, in order: the
// default pair first and last, the requested rate and channel count in between.
std::vector<StreamConfig> candidate_configs(const InputConfig& device_default,
                                            const RecRequest& request);

} // namespace lumaro
