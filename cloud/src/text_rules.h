#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cloud {

// Mainland mobile numbers: 11 digits starting 1[3-9].
bool is_valid_phone(std::string_view phone);
// "138****5678": the only form a phone number takes in replies and logs.
std::string mask_phone(std::string_view phone);
// Length as the page counts it (UTF-16 code units); npos for invalid UTF-8.
std::size_t utf16_length(std::string_view utf8);
bool is_valid_utf8(std::string_view text);
std::string trim(std::string_view text);
// Identifiers that travel in paths and headers: [A-Za-z0-9_-]{1,max}.
bool is_safe_id(std::string_view id, std::size_t max = 64);
// Dotted numeric versions: "0.2.10" > "0.2.9". Missing parts count as 0.
int compare_versions(std::string_view a, std::string_view b);
// Cuts at most `max_bytes` without splitting a UTF-8 sequence.
std::string utf8_prefix(std::string_view text, std::size_t max_bytes);

} // namespace cloud
