#pragma once

#include "support/app_paths.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace lumaro {

// The program's file name, and what `ffmpeg_info` reports when none is found.
inline constexpr const char* kFfmpegName = "ffmpeg";

// Where provisioning installs FFmpeg: the program's own folder is read-only once installed.
std::filesystem::path provisioned_ffmpeg_dir(const std::filesystem::path& app_data);

// FFmpeg beside this program, else the provisioned one in the application data folder, else
// the first one on the search path (absolute entries only); nullopt when there is none.
std::optional<std::filesystem::path> locate_ffmpeg(const AppPaths& paths);

// Every FFmpeg in the search order of `locate_ffmpeg`. Only the one beside this program is
// trusted as it is; each other one is used only when `ffmpeg_runs` says it works.
struct FfmpegCandidate {
    std::filesystem::path program;
    bool trusted = false;
};
std::vector<FfmpegCandidate> ffmpeg_candidates(const AppPaths& paths);

// The first candidate that is trusted or runs; nullopt when none does. A candidate that ran
// before is not run again while its file stays the same one.
struct WorkingFfmpeg {
    std::filesystem::path program;
    // Found working by an earlier run rather than one made now.
    bool from_earlier_run = false;
};
std::optional<WorkingFfmpeg> working_ffmpeg(const AppPaths& paths);

// Runs the "-version" check of `working_ffmpeg` again, for a program found working earlier
// that has just failed; a program that fails it is not taken as working again unchecked.
bool ffmpeg_still_runs(const std::filesystem::path& program);

// True when the program, run with "-version" and its output discarded, exits with code 0.
bool ffmpeg_runs(const std::filesystem::path& program,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace lumaro
