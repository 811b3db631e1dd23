#pragma once

#include "app/embedded_files.h"
#include "support/app_paths.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumaro {

struct WindowSpec {
    std::string label = "main";
    std::string address = "index.html";
    std::string title;
    int width = 1280;
    int height = 800;
    int min_width = 1280;
    int min_height = 720;
    bool resizable = true;
    bool decorated = true;
    bool zoom_keys = false;
    bool centered = true;
    // The window icon: an embedded PNG of the front end, drawn from the same source as the
    // desktop entry's icon.
    std::string icon = "/logo.png";
};

struct ApplicationContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string package_name;
    std::string description;
    WindowSpec window;
    std::string content_security_policy;
    // The folders the asset scheme may read, each with every sub-folder.
    std::vector<std::filesystem::path> asset_scope;
    const EmbeddedFileTable* files = nullptr;
};

// The policy sent with the page.
std::string content_security_policy();

// The six asset folders for the given program folders, in scope order.
std::vector<std::filesystem::path> asset_scope_folders(const AppPaths& paths);

// The fixed description the shell builds the program from.
ApplicationContext generated_context(const AppPaths& paths);

} // namespace lumaro
