#pragma once

#include "support/app_paths.h"
#include "support/command.h"
#include "support/result.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

struct TranscodeResult {
    std::string out_path;
    std::string ext;
    std::uint64_t bytes = 0;
};

// FFmpeg is stopped when it neither writes to its error stream nor ends for this long; it
// reports progress there about twice a second.
inline constexpr std::chrono::milliseconds kFfmpegInactivityLimit = std::chrono::minutes(2);

// Converts a whole audio file to "flac", "wav" or "mp3" with FFmpeg (provisioned on first
// use), through an input copy and an output file in the transcode cache. The input copy is
// removed before this returns; the output stays until the cache is cleared. The data is
// released as its copy is written.
Result<TranscodeResult>
transcode_file(const AppPaths& paths, Bytes data, std::string_view target,
               std::optional<std::uint32_t> kbps, const std::optional<std::string>& ext,
               std::chrono::milliseconds inactivity_limit = kFfmpegInactivityLimit);

} // namespace lumaro
