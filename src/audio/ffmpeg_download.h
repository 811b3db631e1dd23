#pragma once

#include "audio/ffmpeg_download_settings.h"
#include "support/result.h"

#include <filesystem>
#include <string>

namespace lumaro {

inline constexpr const char* kDownloadFailedText = "Failed to download ffmpeg";
// Without an address or a digest nothing is fetched; saying so keeps the network unblamed.
inline constexpr const char* kNoDownloadConfiguredText =
    "No ffmpeg download is configured (an https:// address and its SHA-256 digest are needed)";

// Downloads the archive over HTTPS only (redirects included), verifying the server's
// certificate, into a new file at `archive` (an existing file is an error). Returns the body's
// SHA-256 digest in lower-case hex. What went wrong in detail goes to the error stream; the
// caller removes a partial file.
Result<std::string> download_ffmpeg_archive(const FfmpegDownloadSettings& settings,
                                            const std::filesystem::path& archive);

} // namespace lumaro
