#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

// One output format: its name (also the output file's extension) and FFmpeg's encoder.
struct TranscodeTarget {
    std::string_view name;
    std::string_view codec;
    bool takes_bitrate;
};

// The target named by an already lower-cased text, or nullptr.
const TranscodeTarget* find_transcode_target(std::string_view lowered);

// The MP3 bit rate in kbit/s: 320 when none is given, else clamped to 64..320.
std::uint32_t mp3_bitrate_kbps(std::optional<std::uint32_t> kbps);
// The same as FFmpeg's argument, with "k".
std::string mp3_bitrate_arg(std::optional<std::uint32_t> kbps);

// The source extension as the input copy's name uses it: "bin" when none is given, leading
// dots removed, lower-cased.
std::string normalized_source_ext(const std::optional<std::string>& ext);

// 1 to 5 characters of "a"-"z" and "0"-"9".
bool is_valid_source_ext(std::string_view ext);

} // namespace lumaro
