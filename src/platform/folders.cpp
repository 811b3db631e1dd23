/*
 * Finds the folders the program uses, from the environment, the user-dirs.dirs file and the place
 * of the program file. Settings are tried from the most specific to a default under the home
 * folder, and nullopt comes back when no base is known. Nothing is created here, and a returned
 * folder need not exist.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
    const char* v = std::getenv(name);
    // Relative values are passed over as if unset, and so is an empty one, whose first character
    // is the terminator.
    if (v == nullptr || *v != '/')
        return std::nullopt;
    return fs::path(v);
}

std::optional<fs::path> home() {
    return env_path("HOME");
}

std::optional<fs::path> xdg_base(const char* variable, const char* fallback) {
    if (auto p = env_path(variable))
        return p;
    if (auto h = home())
        return *h / fallback;
    return std::nullopt;
}

// Reads a folder such as XDG_DOWNLOAD_DIR="$HOME/..." from user-dirs.dirs.
std::optional<fs::path> user_dir_from_user_dirs(const fs::path& home_dir, std::string_view name) {
    // The file is looked up in the configuration folder, which may lie outside the home folder. If
    // it cannot be opened, the loop reads no line and the caller falls back.
    auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!config)
        return std::nullopt;
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    const std::string key = std::string(name) + "=\"";
    while (std::getline(in, line)) {
        // The length test comes before the subtraction below: a line that is only the key ends in
        // a quote too, but it is the opening one, and the length of the value would wrap around.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        // For XDG_MUSIC_DIR="$HOME/Musik" the key takes 15 of 27 characters and the closing quote
        // one, leaving the 11 of $HOME/Musik.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // The rest, "/Musik", must lose its leading slash, because joining an absolute path would
        // replace the home folder instead of extending it.
        if (value.rfind("$HOME", 0) == 0)
            return home_dir / fs::path(value.substr(5)).relative_path();
        if (!value.empty() && value[0] == '/')
            return fs::path(value);
    }
    return std::nullopt;
}

// A user folder: the variable set in the environment, else user-dirs.dirs, else ~/`fallback`.
std::optional<fs::path> user_dir(const char* name, const char* fallback) {
    if (auto p = env_path(name))
        return p;
    // Without a home folder the search ends here, even if user-dirs.dirs could be found and names
    // an absolute path.
    auto h = home();
    if (!h)
        return std::nullopt;
    if (auto p = user_dir_from_user_dirs(*h, name))
        return p;
    return *h / fallback;
}

} // namespace

std::optional<fs::path> app_data_folder(std::string_view identifier) {
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!base)
        return std::nullopt;
    return *base / identifier;
}

std::optional<fs::path> app_cache_folder(std::string_view identifier) {
    auto base = xdg_base("XDG_CACHE_HOME", ".cache");
    if (!base)
        return std::nullopt;
    return *base / identifier;
}

std::optional<fs::path> downloads_folder() {
    return user_dir("XDG_DOWNLOAD_DIR", "Downloads");
}

std::optional<fs::path> music_folder() {
    return user_dir("XDG_MUSIC_DIR", "Music");
}

std::optional<fs::path> documents_folder() {
    return user_dir("XDG_DOCUMENTS_DIR", "Documents");
}

fs::path executable_folder() {
    std::error_code ec;
    // On Linux this link leads to the running program file, whatever the working folder or the
    // name it was started by. If it cannot be read, the working folder stands in.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : exe.parent_path();
}

namespace {

// `name` beside the program in a build tree, else `installed` under the installation prefix.
fs::path program_folder(const char* name, const fs::path& installed) {
    const fs::path beside = executable_folder() / name;
    std::error_code ec;
    if (fs::is_directory(beside, ec))
        return beside;
    // For a program in /usr/bin the prefix is /usr, so resources are expected in
    // /usr/share/lumaro/resources.
    return executable_folder().parent_path() / installed;
}

} // namespace

fs::path resource_folder() {
    return program_folder("resources", fs::path("share") / "lumaro" / "resources");
}

fs::path web_extension_folder() {
    return program_folder("web-extensions", fs::path("lib") / "lumaro" / "web-extensions");
}

AppPaths resolve_app_paths(std::string_view identifier) {
    // Folders that depend on the environment may stay nullopt; those found from the program file
    // get a path in any case.
    AppPaths paths;
    paths.app_data = app_data_folder(identifier);
    paths.resource_dir = resource_folder();
    paths.downloads = downloads_folder();
    paths.music = music_folder();
    paths.documents = documents_folder();
    paths.home = home();
    paths.executable_dir = executable_folder();
    paths.web_extensions = web_extension_folder();
    return paths;
}

} // namespace lumaro
