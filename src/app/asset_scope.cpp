/*
 * Decides which file, if any, an asset request may read. resolve() decodes the address, resolves
 * links, checks the result with contains(), and returns either a canonical path or a refusal with
 * an HTTP status.
 */
#include "app/asset_scope.h"

#include "support/percent_encoding.h"
#include "support/text_checks.h"

#include <algorithm>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// Without a trailing separator, so "/a/b/" and "/a/b" compare equal.
fs::path without_trailing_separator(fs::path p) {
    // "/a/b/" has no file name and becomes "/a/b". The root "/" has no relative part and stays as
    // it is.
    if (!p.has_filename() && p.has_relative_path())
        p = p.parent_path();
    return p;
}

fs::path canonical_folder(const fs::path& folder) {
    std::error_code ec;
    // Works for folders that do not exist yet; on an error the path is only tidied as text.
    fs::path canonical = fs::weakly_canonical(folder, ec);
    return without_trailing_separator(ec ? folder.lexically_normal() : canonical);
}

AssetRefusal not_found(const std::string& path) {
    return {404, "asset not found: " + lossy_utf8(path)};
}

AssetRefusal outside(const std::string& path) {
    return {403, "asset outside the allowed folders: " + lossy_utf8(path)};
}

} // namespace

bool path_is_below(const fs::path& inside, const fs::path& folder) {
    // A trailing slash would add an empty last component that `inside` may not match. For "/a/bc"
    // against "/a/b" the walk stops at "b", so the base is not used up and the answer is false.
    const fs::path base = without_trailing_separator(folder);
    auto [base_end, inside_at] =
        std::mismatch(base.begin(), base.end(), inside.begin(), inside.end());
    if (base_end != base.end())
        return false;
    // Strictly below: at least one non-empty component beyond the folder.
    for (; inside_at != inside.end(); ++inside_at)
        if (!inside_at->empty())
            return true;
    return false;
}

bool AssetScope::contains(const fs::path& canonical_file) const {
    if (also_allowed_ && also_allowed_(canonical_file))
        return true;
    // Folders are resolved on each request, so one created or linked later is still compared in
    // its current form.
    return std::any_of(folders_.begin(), folders_.end(), [&](const fs::path& folder) {
        return path_is_below(canonical_file, canonical_folder(folder));
    });
}

std::variant<fs::path, AssetRefusal> AssetScope::resolve(std::string_view request_path) const {
    const auto decoded = percent_decode(request_path);
    // A NUL byte would end the path early in system calls, so such an address is refused.
    if (!decoded || decoded->find('\0') != std::string::npos)
        return AssetRefusal{400, "malformed asset address: " + lossy_utf8(request_path)};
    const fs::path requested(*decoded);
    if (!requested.is_absolute())
        return AssetRefusal{400, "asset address is not an absolute path: " + lossy_utf8(*decoded)};
    // Refusals show the requested path tidied as text, not the target a link leads to.
    const std::string shown = requested.lexically_normal().string();

    // Decide on the resolved form: links and ".." of the part that exists are followed first.
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(requested, ec);
    if (ec || !contains(resolved))
        return outside(shown);
    // canonical() requires the whole path to exist, so a missing file inside the scope fails here
    // with 404.
    const fs::path file = fs::canonical(requested, ec);
    if (ec)
        return not_found(shown);
    // Checked again because this second resolution may give a different path if links changed in
    // between.
    if (!contains(file))
        return outside(shown);
    if (!fs::is_regular_file(file, ec))
        return not_found(shown);
    return file;
}

} // namespace lumaro
