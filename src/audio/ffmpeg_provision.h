#pragma once

#include "audio/ffmpeg_download_settings.h"
#include "support/app_paths.h"
#include "support/result.h"

#include <filesystem>

namespace lumaro {

// First-use provisioning: downloads the configured archive, checks its SHA-256 digest,
// installs its programs into the application data folder's "ffmpeg" folder and checks that
// FFmpeg runs. Every failure removes what the attempt wrote. Returns the installed program.
Result<std::filesystem::path>
provision_ffmpeg(const AppPaths& paths, const FfmpegDownloadSettings& settings, bool keep_only);

// The same with the configured settings and KEEP_ONLY_FFMPEG from the environment.
Result<std::filesystem::path> provision_ffmpeg(const AppPaths& paths);

} // namespace lumaro
