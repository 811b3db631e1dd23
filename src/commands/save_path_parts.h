#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

// A write target split by path components: "/" separates them, a trailing "/" and "."
// components inside the path are ignored. `parent` is missing only for the root itself, and
// is "" for a bare name; `name` is missing when the path ends in ".." (or is "." alone). A
// name is always one plain component: never "", ".", "..", nor holding a "/".
struct SavePathParts {
    std::optional<std::string> parent;
    std::optional<std::string> name;
};

SavePathParts split_save_path(std::string_view path);

} // namespace lumaro
