/*
 * Splits a path by its text alone, without asking the file system, so ".." is not resolved and
 * links are not followed.
 */
#include "commands/save_path_parts.h"

#include <vector>

namespace lumaro {

SavePathParts split_save_path(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        // A leading "." of a relative path is kept: it is where the path starts.
        if (!part.empty() && (part != "." || (!rooted && start == 0)))
            parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty()) // the root alone
        return {};

    SavePathParts out;
    const std::string_view last = parts.back();
    // ".." gives no name but is still dropped from the parent: "/home/u/.." yields "/home/u".
    if (last != "." && last != "..")
        out.name = std::string(last);
    parts.pop_back();
    std::string parent = rooted ? "/" : "";
    // The first part gets no separator, since a rooted parent already starts with one; "/a.mp3"
    // thus keeps "/" and "a.mp3" keeps "".
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            parent += '/';
        parent += parts[i];
    }
    out.parent = std::move(parent);
    return out;
}

} // namespace lumaro
