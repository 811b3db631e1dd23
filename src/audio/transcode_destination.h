#pragma once

#include "commands/approved_dir_queue.h"
#include "support/result.h"

#include <filesystem>
#include <string>

namespace lumaro {

// How many numbered names are tried before a crowded folder is reported.
inline constexpr int kMaxSaveNameNumber = 999;

// "name.mp3" for 1, then "name (2).mp3", "name (3).mp3", ...: the number goes before the last
// extension, or at the end of a name without one.
std::string numbered_file_name(const std::string& name, int number);

// Copies the converted file `source` into `folder` under the first free name of "name",
// "name (2)", ... up to kMaxSaveNameNumber. Each attempt is a guarded create: the folder must
// lie inside a folder approved in a dialog, and nothing that stands at a name (file, folder or
// link) is replaced or followed. `name` must be a single plain component. Returns the path
// written, folder and name joined as the page joins them.
Result<std::string> save_transcoded_copy(ApprovedDirQueue& approved, const std::string& folder,
                                         const std::string& name,
                                         const std::filesystem::path& source);

} // namespace lumaro
