/*
 * Turns a caller's transcoding choices into values for FFmpeg: it looks an output name up in a
 * fixed table, bounds the MP3 bit rate, and tidies and checks the source extension. The functions
 * share no mutable state. An extension must be normalized before it is checked, because the check
 * refuses capitals and leading dots.
 */
#include "audio/transcode_inputs.h"

#include "audio/unicode_lower.h"

#include <algorithm>
#include <array>

namespace lumaro {

namespace {

constexpr std::array<TranscodeTarget, 3> kTargets = {{
    {"flac", "flac", false},
    {"wav", "pcm_s16le", false},
    {"mp3", "libmp3lame", true},
}};

constexpr std::uint32_t kMinKbps = 64;
constexpr std::uint32_t kMaxKbps = 320;

} // namespace

const TranscodeTarget* find_transcode_target(std::string_view lowered) {
    for (const auto& target : kTargets)
        if (target.name == lowered)
            return &target;
    return nullptr;
}

std::uint32_t mp3_bitrate_kbps(std::optional<std::uint32_t> kbps) {
    return std::clamp(kbps.value_or(kMaxKbps), kMinKbps, kMaxKbps);
}

std::string mp3_bitrate_arg(std::optional<std::uint32_t> kbps) {
    return std::to_string(mp3_bitrate_kbps(kbps)) + "k";
}

std::string normalized_source_ext(const std::optional<std::string>& ext) {
    std::string_view text = ext ? std::string_view(*ext) : std::string_view("bin");
    // When the text has no character but dots, the search returns npos, which min cuts to the
    // text's length: "..." becomes empty instead of removing more than there is.
    text.remove_prefix(std::min(text.find_first_not_of('.'), text.size()));
    return unicode_lower(text);
}

bool is_valid_source_ext(std::string_view ext) {
    if (ext.empty() || ext.size() > 5)
        return false;
    return std::all_of(ext.begin(), ext.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

} // namespace lumaro
