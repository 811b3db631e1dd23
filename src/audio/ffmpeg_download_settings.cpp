#include "audio/ffmpeg_download_settings.h"

#include "platform/environment.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace lumaro {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void apply_settings_text(std::string_view text, FfmpegDownloadSettings& settings) {
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, eq));
        const std::string value(trimmed(line.substr(eq + 1)));
        if (key == "url")
            settings.url = value;
        else if (key == "sha256")
            settings.sha256 = value;
    }
}

FfmpegDownloadSettings load_ffmpeg_download_settings(const AppPaths& paths) {
    FfmpegDownloadSettings settings;
    if (paths.app_data) {
        std::ifstream file(*paths.app_data / kFfmpegSettingsFile, std::ios::binary);
        if (file) {
            std::ostringstream text;
            text << file.rdbuf();
            apply_settings_text(text.str(), settings);
        }
    }
    if (auto url = environment_value("LUMARO_FFMPEG_URL"))
        settings.url = std::string(trimmed(*url));
    if (auto digest = environment_value("LUMARO_FFMPEG_SHA256"))
        settings.sha256 = std::string(trimmed(*digest));
    if (auto ca = environment_value("LUMARO_FFMPEG_CA_FILE"); ca && !ca->empty())
        settings.ca_file = *ca;
    return settings;
}

std::optional<std::string> expected_sha256(const FfmpegDownloadSettings& settings) {
    const std::string& digest = settings.sha256;
    const bool hex = std::all_of(digest.begin(), digest.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (digest.size() != 64 || !hex)
        return std::nullopt;
    std::string lower = digest;
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    return lower;
}

bool keep_only_ffmpeg(const std::optional<std::string>& value) {
    if (!value)
        return false;
    if (*value == "1")
        return true;
    std::string lower = *value;
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    return lower == "true";
}

} // namespace lumaro
