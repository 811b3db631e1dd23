/*
 * Holds the text checks and conversions that work on raw bytes and do not depend on the locale's
 * idea of UTF-8. `utf16_length` walks the text through `decode_at`, which moves the index past
 * each good sequence, and `is_valid_utf8` is the same walk with the length thrown away. The other
 * functions stand alone and keep no state.
 */
#include "text_rules.h"

#include <cctype>
#include <cstdint>

namespace cloud {

bool is_valid_phone(std::string_view phone) {
    // The length is tested first, so the two index reads are in bounds.
    if (phone.size() != 11 || phone[0] != '1' || phone[1] < '3' || phone[1] > '9') {
        return false;
    }
    for (char c : phone) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string mask_phone(std::string_view phone) {
    // Below seven characters the three leading and four trailing ones would overlap, so nothing is
    // shown.
    if (phone.size() < 7) {
        return "****";
    }
    return std::string(phone.substr(0, 3)) + "****" + std::string(phone.substr(phone.size() - 4));
}

namespace {

// Decodes one UTF-8 sequence at `i`; returns its code point or -1.
std::int32_t decode_at(std::string_view s, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t extra = 0;
    std::int32_t cp = 0;
    // `min` is the smallest code point that needs this many bytes. It rejects overlong forms: C0
    // 80 decodes to 0, which is under 0x80.
    std::int32_t min = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    // The last byte needed is at `i + extra`; a three-byte lead at index 4 of a 6-byte text needs
    // index 6 and is refused.
    if (i + extra >= s.size()) {
        return -1;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return -1;
        }
        // Each continuation byte adds six bits: E5 AD 97 goes from 0x5 to 0x16D to 0x5B57.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    i += extra + 1;
    return cp;
}

} // namespace

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::int32_t cp = decode_at(utf8, i);
        if (cp < 0) {
            return std::string_view::npos;
        }
        // Code points from 0x10000 up take a surrogate pair in UTF-16.
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

bool is_valid_utf8(std::string_view text) {
    return utf16_length(text) != std::string_view::npos;
}

std::string trim(std::string_view text) {
    // `isspace` is undefined for negative values, which a plain char above 0x7F may be.
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) {
        ++begin;
    }
    while (end > begin && is_space(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

bool is_safe_id(std::string_view id, std::size_t max) {
    if (id.empty() || id.size() > max) {
        return false;
    }
    for (char c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

int compare_versions(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    // Runs until both texts are used up; the shorter one yields 0 for each further part, so "1.2"
    // equals "1.2.0".
    while (i < a.size() || j < b.size()) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        while (i < a.size() && a[i] != '.') {
            // Digits stop counting once the value reaches a billion, so a part cannot overflow.
            // Other characters are skipped: "10b2" reads as 102.
            if (std::isdigit(static_cast<unsigned char>(a[i])) && x < 1'000'000'000) {
                x = x * 10 + static_cast<std::uint64_t>(a[i] - '0');
            }
            ++i;
        }
        while (j < b.size() && b[j] != '.') {
            if (std::isdigit(static_cast<unsigned char>(b[j])) && y < 1'000'000'000) {
                y = y * 10 + static_cast<std::uint64_t>(b[j] - '0');
            }
            ++j;
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
        ++i;
        ++j;
    }
    return 0;
}

std::string utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return std::string(text);
    }
    std::size_t cut = max_bytes;
    // `text[cut]` is the first byte dropped, so backing up to a lead byte keeps sequences whole:
    // two three-byte characters cut at 4 give 3 bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(text.substr(0, cut));
}

} // namespace cloud
