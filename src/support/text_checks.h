#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace lumaro {

// Empty or only whitespace (Unicode White_Space within ASCII and the common wide blanks).
bool is_blank(std::string_view text);

// An I/O failure as one line: the system's message, " (os error N)".
std::string io_error_text(int errno_value);
std::string io_error_text(const std::error_code& code);

// Text of a path for a reply: invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A plain unsigned decimal that fits in 64 bits: no sign, space, prefix or other character.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

} // namespace lumaro
