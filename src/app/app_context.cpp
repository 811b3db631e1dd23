/*
 * Assembles the fixed description of the desktop program: names, window title, page security
 * policy, readable asset folders and embedded files. generated_context() is the entry point and
 * calls the other two functions; only the folder list depends on the paths passed in.
 */
#include "app/app_context.h"

#include "commands/app_info.h"

namespace lumaro {

namespace {

// The page's own origin plus the local cloud service, reachable by address and by name.
constexpr const char* kCloudOrigins = "http://127.0.0.1:8787 http://localhost:8787";
// Each of these is a ready-made source list holding a bare scheme and a localhost origin, pasted
// whole into the directives.
constexpr const char* kAsset = "asset: asset://localhost";
constexpr const char* kIpc = "ipc: ipc://localhost";

} // namespace

std::string content_security_policy() {
    // std::string copies are needed for the + chain below, since two character pointers cannot be
    // added. Neighbouring literals join first, so each directive must keep its own "; " and
    // spaces.
    const std::string cloud = kCloudOrigins;
    const std::string asset = kAsset;
    return "default-src 'self'; "
           "script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob: https: " +
           asset + " " + cloud +
           "; "
           "media-src 'self' blob: https: " +
           asset + " " + cloud +
           "; "
           "font-src 'self' data:; "
           "connect-src 'self' " +
           cloud + " " + kIpc + " " + asset +
           " blob:; "
           "worker-src 'self' blob: " +
           asset +
           "; "
           "object-src 'none'; "
           "base-uri 'none'; "
           "frame-ancestors 'none'";
}

// Without a data folder the three data entries are left out and the resource entries remain. Data
// folders come first, an order the tests compare.
std::vector<std::filesystem::path> asset_scope_folders(const AppPaths& paths) {
    std::vector<std::filesystem::path> folders;
    if (paths.app_data) {
        folders.push_back(*paths.app_data / "recordings");
        folders.push_back(*paths.app_data / "decode-cache");
        folders.push_back(*paths.app_data / "transcode-cache");
    }
    folders.push_back(paths.resource_dir / "models");
    folders.push_back(paths.resource_dir / "ort");
    folders.push_back(paths.resource_dir / "demo-audio");
    return folders;
}

ApplicationContext generated_context(const AppPaths& paths) {
    ApplicationContext ctx;
    ctx.product_name = kProductName;
    ctx.version = kProductVersion;
    ctx.identifier = kIdentifier;
    ctx.package_name = "pellora";
    ctx.description = "Orvane桌面端（Mac / Windows）";
    ctx.window.title = kProductName;
    ctx.content_security_policy = content_security_policy();
    ctx.asset_scope = asset_scope_folders(paths);
    // Only the address is stored, so the table must outlive the context.
    ctx.files = &EmbeddedFileTable::builtin();
    return ctx;
}

} // namespace lumaro
