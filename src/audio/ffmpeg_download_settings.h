#pragma once

#include "support/app_paths.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

// Where the FFmpeg archive comes from and how it is checked. There are no built-in values:
// without an address and a digest nothing is downloaded.
struct FfmpegDownloadSettings {
    std::string url;
    std::string sha256; // as configured; see `expected_sha256`
    // A CA bundle trusted instead of the system's (for a local test server).
    std::optional<std::filesystem::path> ca_file;
    std::uint64_t max_bytes = 512ull << 20;
    std::chrono::seconds connect_timeout{30};
    // The transfer is abandoned when it stays below this rate for `low_speed_time`.
    long low_speed_bytes_per_second = 1024;
    std::chrono::seconds low_speed_time{60};
};

inline constexpr const char* kFfmpegSettingsFile = "ffmpeg-download.conf";

// Applies "url = ..." and "sha256 = ..." lines; blank lines, lines starting with '#' and other
// keys are ignored.
void apply_settings_text(std::string_view text, FfmpegDownloadSettings& settings);

// The settings file in the application data folder, then the environment variables
// LUMARO_FFMPEG_URL, LUMARO_FFMPEG_SHA256 and LUMARO_FFMPEG_CA_FILE, which take precedence.
FfmpegDownloadSettings load_ffmpeg_download_settings(const AppPaths& paths);

// The configured digest in lower case, or nullopt when it is not 64 hexadecimal digits.
std::optional<std::string> expected_sha256(const FfmpegDownloadSettings& settings);

// KEEP_ONLY_FFMPEG: "true" in any ASCII letter case, or exactly "1".
bool keep_only_ffmpeg(const std::optional<std::string>& value);

} // namespace lumaro
