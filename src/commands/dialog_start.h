#pragma once

#include "support/app_paths.h"
#include "support/last_folders.h"

#include <optional>
#include <string>
#include <vector>

namespace lumaro {

// The kind of file a save dialog is for: its first extension in lower case ("" without one).
std::string save_kind(const std::optional<std::vector<std::string>>& filter_exts);

// The folder dialogs choose where audio goes (conversions, vocal removal).
inline constexpr const char* kFolderKind = "folder";

// Where a dialog of `kind` opens: the folder last chosen for that kind, else the user's Music
// folder for audio and output folders, else Documents; each only while it exists, then
// Downloads and the home folder. Never the program's working folder.
std::optional<std::string> dialog_start_folder(const std::string& kind, const LastFolders& last,
                                               const AppPaths& paths);

} // namespace lumaro
