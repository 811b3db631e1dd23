#pragma once

#include "support/app_paths.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace lumaro {

// The program's file name, and what `ffmpeg_info` reports when none is found.
inline constexpr const char* kFfmpegName = "ffmpeg";

// Where provisioning installs FFmpeg: the program's own folder is read-only once installed.
std::filesystem::path provisioned_ffmpeg_dir(const std::filesystem::path& app_data);

// FFmpeg beside this program, else the provisioned one in the application data folder, else
// the first one on the search path (absolute entries only); nullopt when there is none.
std::optional<std::filesystem::path> locate_ffmpeg(const AppPaths& paths);

// True when the program, run with "-version" and its output discarded, exits with code 0.
bool ffmpeg_runs(const std::filesystem::path& program,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace lumaro
