/*
 * Turns a Range header and a body size into the stretch to send, and formats that stretch for the
 * reply. position() reads each number strictly, and resolve_byte_range() picks between the whole
 * body, a part and an unsatisfiable range.
 */
#include "byte_range.h"

#include <charconv>
#include <optional>

namespace cloud {

namespace {

// Digits only; nullopt for anything else, including an empty text.
std::optional<std::int64_t> position(std::string_view text) {
    std::int64_t value = 0;
    // from_chars takes a leading minus and may stop early, so the sign and the end pointer are
    // checked too. A number that overflows also gives nullopt.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    return value;
}

ByteRange part(std::int64_t first, std::int64_t last) {
    return ByteRange{ByteRange::Kind::Part, first, last};
}

} // namespace

ByteRange resolve_byte_range(std::string_view header, std::int64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    const ByteRange whole;
    const ByteRange unsatisfiable{ByteRange::Kind::Unsatisfiable, 0, 0};
    if (!header.starts_with(kUnit)) {
        return whole;
    }
    const std::string_view spec = header.substr(kUnit.size());
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) {
        return whole;
    }
    const std::string_view first_text = spec.substr(0, dash);
    const std::string_view last_text = spec.substr(dash + 1);
    if (first_text.empty()) {
        // "-N": the last N bytes.
        const auto suffix = position(last_text);
        if (!suffix) {
            return whole;
        }
        if (*suffix == 0 || size == 0) {
            return unsatisfiable;
        }
        // With size 2000, "-500" gives 1500-1999; "-5000" is cut to 2000 and gives 0-1999.
        return part(size - std::min(*suffix, size), size - 1);
    }
    const auto first = position(first_text);
    const auto last =
        last_text.empty() ? std::optional<std::int64_t>(size - 1) : position(last_text);
    if (!first || !last) {
        return whole;
    }
    // Tested before the order of the two ends: "2000-" on 2000 bytes has last = 1999, which the
    // next check would answer with the whole body. An empty body also ends here, as any first is
    // at least 0.
    if (*first >= size) {
        return unsatisfiable;
    }
    if (*last < *first) {
        return whole;
    }
    return part(*first, std::min(*last, size - 1));
}

std::string content_range(const ByteRange& range, std::int64_t size) {
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        return "bytes */" + std::to_string(size);
    }
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
           std::to_string(size);
}

} // namespace cloud
