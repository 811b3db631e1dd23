#pragma once

#include "support/app_paths.h"

#include <filesystem>
#include <optional>

namespace lumaro {

// $XDG_DATA_HOME (else ~/.local/share) followed by the identifier.
std::optional<std::filesystem::path> app_data_folder(std::string_view identifier);
// $XDG_CACHE_HOME (else ~/.cache) followed by the identifier.
std::optional<std::filesystem::path> app_cache_folder(std::string_view identifier);
// The XDG download folder ($XDG_DOWNLOAD_DIR, user-dirs.dirs, else ~/Downloads).
std::optional<std::filesystem::path> downloads_folder();
// The XDG music and documents folders, found the same way (else ~/Music, ~/Documents).
std::optional<std::filesystem::path> music_folder();
std::optional<std::filesystem::path> documents_folder();
// The folder of the running program file.
std::filesystem::path executable_folder();
// resources/ beside the program in a build tree, else the installed share folder.
std::filesystem::path resource_folder();
// web-extensions/ beside the program in a build tree, else the installed lib folder.
std::filesystem::path web_extension_folder();

// Every folder of this process for the given identifier.
AppPaths resolve_app_paths(std::string_view identifier);

} // namespace lumaro
