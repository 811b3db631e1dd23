#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace lumaro {

// The first `name` in a colon-separated search path that is an executable regular file, as an
// absolute path. Empty and relative entries are skipped: they would resolve against whatever
// the current folder happens to be.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name,
                                                         std::string_view search_path);

// Every such file, in search-path order.
std::vector<std::filesystem::path> all_on_search_path(std::string_view name,
                                                      std::string_view search_path);

} // namespace lumaro
