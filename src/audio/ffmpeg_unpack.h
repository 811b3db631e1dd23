#pragma once

#include "support/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

// True for names that could write outside the folder they are unpacked into: empty, absolute
// (also with a drive letter or a backslash), or with a ".." component.
bool is_unsafe_entry_name(std::string_view name);

// Writes the programs "bin/ffmpeg" and, unless `keep_only`, "bin/ffprobe" and "bin/ffplay"
// where present, of the archive's one top folder into the folder `into` (under their own
// names, mode 0755), and nothing else. An archive with an unsafe name, a link or another
// special entry anywhere is refused as a whole. Returns the names written; on failure the
// caller removes what is in `into`.
Result<std::vector<std::string>> unpack_ffmpeg_archive(const std::filesystem::path& archive,
                                                       const std::filesystem::path& into,
                                                       bool keep_only);

} // namespace lumaro
