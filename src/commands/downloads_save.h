#pragma once

#include "support/result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumaro {

// The largest number tried after the name itself is taken.
inline constexpr int kMaxNameNumber = 9999;

// The name with each of the characters " * / : < > ? \ | replaced by "_"; nothing else
// changes, and the name is not trimmed.
std::string clean_file_name(std::string_view name);

// The candidate name for `number`: the name itself for 0, else the part before the last "."
// followed by "-", the number and the rest ("a.b.c" and 1 give "a.b-1.c").
std::string numbered_name(std::string_view name, int number);

// Writes `data` as a new file in the Downloads folder under the cleaned name, or under the
// first free numbered name when that is taken (a folder or a link of the name counts as
// taken). An existing file is never replaced. Replies the written file's path as text.
Result<std::string> save_to_downloads_folder(const std::optional<std::string>& downloads,
                                             std::string_view name,
                                             std::span<const std::uint8_t> data);

// Creates an empty new file in the Downloads folder under the cleaned name or the first free
// numbered one, for a writer that fills it afterwards. Replies the reserved file's path.
Result<std::string> reserve_in_downloads_folder(const std::optional<std::string>& downloads,
                                                std::string_view name);

} // namespace lumaro
