/*
 * Checks and converts text that comes from outside: blank input, paths that may not be UTF-8, I/O
 * errors and decimal numbers. One strict UTF-8 decoder serves both the blank check and the lossy
 * conversion, which differ in what they do with an invalid byte: the first gives up, the second
 * replaces it and goes on.
 */
#include "support/text_checks.h"

#include <charconv>

#include <cerrno>
#include <cstring>

namespace lumaro {

namespace {

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when it is invalid.
size_t utf8_sequence(std::string_view s, size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t len;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by length, this refuses overlong forms: C0 80 decodes to 0 in two bytes, below the
    // 0x80 that two bytes must reach. Surrogates and values above 0x10FFFF are no characters
    // either.
    static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool is_unicode_space(char32_t cp) {
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

} // namespace

bool is_blank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t len = utf8_sequence(text, i, cp);
        // Invalid bytes count as content, and stopping here also keeps a length of 0 from looping
        // forever.
        if (len == 0 || !is_unicode_space(cp))
            return false;
        i += len;
    }
    return true;
}

std::string io_error_text(int errno_value) {
    // The system's own words for these tell a host nothing about what to do.
    if (errno_value == ELOOP)
        return "目标是一个链接，为安全起见不会写入，请换一个文件名";
    if (errno_value == ENAMETOOLONG)
        return "文件名或路径太长，请换一个短一些的名字";
    return std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) +
           ")";
}

std::string io_error_text(const std::error_code& code) {
    // Only in these two categories is the value taken as an errno; elsewhere the same number may
    // mean another error.
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        return io_error_text(code.value());
    return code.message();
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const size_t len = utf8_sequence(bytes, i, cp);
        if (len == 0) {
            // Skips a single byte, so a cut-off E2 82 becomes two replacement characters and
            // decoding resumes at the next byte.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    // from_chars stops at the first character that is no digit, so "12a" parses as 12 and is
    // refused because the end was not reached. Overflow comes back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace lumaro
