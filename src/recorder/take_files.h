#pragma once

#include "support/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace lumaro {

// The segment files a take is kept in: a 44-byte header, then `bytes` bytes of samples.
struct TakeSegment {
    std::filesystem::path path;
    std::uint64_t bytes = 0;
};

struct TakeFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bit_depth = 0;
};

// `path` when it names a segment file ("rec-….wav") directly inside `recordings_dir`, its
// folder resolved; any other file is refused, so the page can reach nothing else this way.
Result<std::filesystem::path> recording_segment(const std::filesystem::path& recordings_dir,
                                                const std::string& path);

// Writes one WAV file to `fd`: a header for the segments' summed samples, then each
// segment's samples in order. Fails when they are more than one header can describe or a
// segment holds fewer bytes than listed.
Result<void> write_joined_take(int fd, const TakeFormat& format,
                               const std::vector<TakeSegment>& segments);

} // namespace lumaro
