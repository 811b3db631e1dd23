#include "platform/search_path.h"

#include <unistd.h>

namespace lumaro {

std::optional<std::filesystem::path> find_on_search_path(std::string_view name,
                                                         std::string_view search_path) {
    namespace fs = std::filesystem;
    std::size_t start = 0;
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos)
            end = search_path.size();
        const fs::path dir(search_path.substr(start, end - start));
        start = end + 1;
        if (dir.empty() || dir.is_relative())
            continue;
        const fs::path candidate = dir / name;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

} // namespace lumaro
