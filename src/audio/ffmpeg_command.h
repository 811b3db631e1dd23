#pragma once

#include "audio/transcode_inputs.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumaro {

// The argument vector of one conversion, program first. Only the file protocol may be opened,
// so an input that is a playlist cannot send FFmpeg to a network address; both paths are given
// as "file:" URLs so a ':' in a folder name is not taken for a protocol.
std::vector<std::string> ffmpeg_transcode_argv(const std::filesystem::path& ffmpeg,
                                               const std::filesystem::path& input,
                                               const std::filesystem::path& output,
                                               const TranscodeTarget& target,
                                               std::optional<std::uint32_t> kbps);

} // namespace lumaro
