#pragma once

#include "support/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumaro {

// The folders the native side works in. Resolved once at start-up by the platform layer;
// tests point them at temporary folders.
struct AppPaths {
    std::optional<std::filesystem::path> app_data;  // per-user data folder of the identifier
    std::filesystem::path resource_dir;             // models/, ort/, demo-audio/
    std::optional<std::filesystem::path> downloads; // the user's Downloads folder
    std::optional<std::filesystem::path> music;     // the user's Music folder
    std::optional<std::filesystem::path> documents; // the user's Documents folder
    std::optional<std::filesystem::path> home;      // the user's home folder
    std::filesystem::path executable_dir;           // the folder of the program file
    std::filesystem::path web_extensions;           // modules the web process loads

    // The application data folder, or the shell's "unknown path".
    Result<std::filesystem::path> app_data_dir() const;
    // A sub-folder of the application data folder, created with its missing parents.
    Result<std::filesystem::path> app_data_subdir(std::string_view name) const;
};

} // namespace lumaro
