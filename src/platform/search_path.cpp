/*
 * Splits a colon-separated path and tests one candidate file per absolute entry. A shared walker
 * does the splitting and checking and hands each match to a callback, whose return value says
 * whether to go on. The two public functions differ only in that callback: one stops at the first
 * match, the other gathers them all.
 */
#include "platform/search_path.h"

#include <unistd.h>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// Calls `found` with each executable regular file `name` on the absolute entries, in order,
// until it returns false.
template <typename Found>
void each_on_search_path(std::string_view name, std::string_view search_path, Found found) {
    std::size_t start = 0;
    // With <= an empty tail still gets its turn, and the loop ends because start moves past the
    // size: for "/a:/b" (size 5) start goes 0, 3, 6.
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos)
            end = search_path.size();
        const fs::path dir(search_path.substr(start, end - start));
        // Advanced before the skip below, or a relative entry would loop forever.
        start = end + 1;
        if (dir.empty() || dir.is_relative())
            continue;
        fs::path candidate = dir / name;
        std::error_code ec;
        // The error_code overload makes a missing file a plain false instead of an exception.
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0 &&
            !found(std::move(candidate)))
            return;
    }
}

} // namespace

std::optional<fs::path> find_on_search_path(std::string_view name, std::string_view search_path) {
    std::optional<fs::path> first;
    each_on_search_path(name, search_path, [&](fs::path p) {
        first = std::move(p);
        return false;
    });
    return first;
}

std::vector<fs::path> all_on_search_path(std::string_view name, std::string_view search_path) {
    std::vector<fs::path> all;
    each_on_search_path(name, search_path, [&](fs::path p) {
        all.push_back(std::move(p));
        return true;
    });
    return all;
}

} // namespace lumaro
