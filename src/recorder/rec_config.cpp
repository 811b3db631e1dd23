/*
 * Turns a request's `config` into the stream configurations to try. Reading is strict about types
 * and integer widths and fails with a reason, while normalising never fails and bends odd values
 * into the supported range. The last step combines the normalised request with the device's own
 * default.
 */
#include "recorder/rec_config.h"

#include "support/command_args.h"

#include <algorithm>
#include <limits>

namespace lumaro {

namespace {

// The order is also that of the array form, and read_field picks the target member by this index,
// so the two must change together.
constexpr const char* kFieldNames[] = {"sample_rate", "channels", "bit_depth", "device_id"};

// Reads field `index` from `value` (null: not given); the error is the reason alone.
Result<void> read_field(RecConfigIn& out, std::size_t index, const Json& value) {
    if (value.is_null())
        return {};
    if (index == 3) {
        auto text = read_json_text(value);
        if (!text)
            return std::move(text).take_error();
        // An empty id counts as not given, which keeps RecRequest::device_id from ever holding an
        // empty string.
        if (!text->empty())
            out.device_id = std::move(*text);
        return {};
    }
    const bool wide = index == 0;
    // The limit matches the target member, so the casts below cannot cut a value: 65536 fails for
    // channels but is accepted for the rate.
    auto n = read_json_unsigned(value,
                                wide ? std::numeric_limits<std::uint32_t>::max()
                                     : std::numeric_limits<std::uint16_t>::max(),
                                wide ? "u32" : "u16");
    if (!n)
        return std::move(n).take_error();
    if (index == 0)
        out.sample_rate = static_cast<std::uint32_t>(*n);
    else if (index == 1)
        out.channels = static_cast<std::uint16_t>(*n);
    else
        out.bit_depth = static_cast<std::uint16_t>(*n);
    return {};
}

Result<RecConfigIn> read_config_value(const Json& value) {
    RecConfigIn out;
    if (value.is_object()) {
        // Unknown keys are ignored. Fields are read in table order, so with several bad ones the
        // earliest in the table is reported.
        for (std::size_t i = 0; i < 4; ++i) {
            auto it = value.find(kFieldNames[i]);
            if (it == value.end())
                continue;
            if (auto r = read_field(out, i, *it); !r)
                return std::move(r).take_error();
        }
        return out;
    }
    if (value.is_array()) {
        // The array form cannot leave out trailing fields; null marks one as not given.
        if (value.size() < 4)
            return fail("invalid length " + std::to_string(value.size()) +
                        ", expected struct RecConfigIn with 4 elements");
        if (value.size() > 4)
            return fail("invalid length " + std::to_string(value.size()) +
                        ", expected fewer elements in array");
        for (std::size_t i = 0; i < 4; ++i)
            if (auto r = read_field(out, i, value[i]); !r)
                return std::move(r).take_error();
        return out;
    }
    return fail("invalid type: " + describe_json_value(value) + ", expected struct RecConfigIn");
}

} // namespace

Result<RecConfigIn> read_rec_config(const CommandRequest& request) {
    if (!request.args.is_object())
        return RecConfigIn{};
    auto it = request.args.find("config");
    if (it == request.args.end() || it->is_null())
        return RecConfigIn{};
    auto config = read_config_value(*it);
    if (!config)
        return fail("invalid args `config` for command `" + request.name + "`: " + config.error());
    return config;
}

// Absent fields keep RecRequest's defaults. A rate of 0 becomes 8000, 0 channels become 1 and 8
// become 2; a bit depth other than 16, or none, becomes 24.
RecRequest normalise_rec_config(const RecConfigIn& config) {
    RecRequest r;
    if (config.sample_rate)
        r.sample_rate = std::clamp<std::uint32_t>(*config.sample_rate, 8000, 192000);
    if (config.channels)
        r.channels = *config.channels <= 1 ? 1 : 2;
    r.bit_depth = config.bit_depth == 16 ? 16 : 24;
    r.device_id = config.device_id;
    return r;
}

// Rate and channel count are varied one at a time, never together. A 48000 Hz, 8-channel device
// asked for 44100 Hz mono gives 48000/2, 44100/2, 48000/1, 48000/2, the device's channels being
// capped at 2 first.
std::vector<StreamConfig> candidate_configs(const InputConfig& device_default,
                                            const RecRequest& request) {
    const std::uint32_t d = device_default.sample_rate;
    const auto c2 = std::min<std::uint16_t>(device_default.channels, 2);
    std::vector<StreamConfig> out{{d, c2}};
    if (request.sample_rate != d)
        out.push_back({request.sample_rate, c2});
    if (request.channels != c2)
        out.push_back({d, request.channels});
    out.push_back({d, c2});
    return out;
}

} // namespace lumaro
