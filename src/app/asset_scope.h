#pragma once

#include <filesystem>
#include <functional>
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

// The folders the asset scheme may read, each with every sub-folder, and single files that
// `also_allowed` names by their canonical path (it is asked from any thread).
class AssetScope {
  public:
    using FileCheck = std::function<bool(const std::filesystem::path& canonical_file)>;

    explicit AssetScope(std::vector<std::filesystem::path> folders, FileCheck also_allowed = {})
        : folders_(std::move(folders)), also_allowed_(std::move(also_allowed)) {}

    // The request path of the asset origin ("/" and the percent-encoded absolute path) to
    // the canonical path of a regular file inside one of the folders. Percent-encoding is
    // decoded first, then symbolic links and ".." are resolved, so nothing can step out.
    std::variant<std::filesystem::path, AssetRefusal> resolve(std::string_view request_path) const;

  private:
    bool contains(const std::filesystem::path& canonical_file) const;

    std::vector<std::filesystem::path> folders_;
    FileCheck also_allowed_;
};

// Whether `inside` lies strictly below `folder`, compared component by component.
bool path_is_below(const std::filesystem::path& inside, const std::filesystem::path& folder);

} // namespace lumaro
