#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumaro {

// Why the asset scheme does not serve a request: an HTTP status and a text for the page.
struct AssetRefusal {
    int status;
    std::string text;
};

// The folders the asset scheme may read, each with every sub-folder.
class AssetScope {
  public:
    explicit AssetScope(std::vector<std::filesystem::path> folders)
        : folders_(std::move(folders)) {}

    // The request path of the asset origin ("/" and the percent-encoded absolute path) to
    // the canonical path of a regular file inside one of the folders. Percent-encoding is
    // decoded first, then symbolic links and ".." are resolved, so nothing can step out.
    std::variant<std::filesystem::path, AssetRefusal> resolve(std::string_view request_path) const;

  private:
    bool contains(const std::filesystem::path& canonical_file) const;

    std::vector<std::filesystem::path> folders_;
};

// Whether `inside` lies strictly below `folder`, compared component by component.
bool path_is_below(const std::filesystem::path& inside, const std::filesystem::path& folder);

} // namespace lumaro
