/*
 * Decides how to answer a request that may carry a Range header, given the total size of the
 * content. The result holds the status, the first byte, the number of bytes and the Content-Range
 * text. A missing header, another unit or a list of ranges gets the whole content with 200; a
 * single range gets 206, or 416 when it is malformed or selects nothing.
 */
#include "app/http_range.h"

#include <cctype>
#include <limits>

namespace lumaro {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
    if (s.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap: 18446744073709551615 still passes,
        // and one more is refused at its last digit.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Only `s` is lowered, so `unit` must be given in lower case.
bool starts_with_unit(std::string_view s, std::string_view unit) {
    if (s.size() < unit.size())
        return false;
    for (size_t i = 0; i < unit.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != unit[i])
            return false;
    return true;
}

RangeAnswer whole(std::uint64_t total) {
    return {200, 0, total, ""};
}

RangeAnswer unsatisfiable(std::uint64_t total) {
    return {416, 0, 0, "bytes */" + std::to_string(total)};
}

RangeAnswer partial(std::uint64_t first, std::uint64_t last, std::uint64_t total) {
    return {206, first, last - first + 1,
            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(total)};
}

} // namespace

RangeAnswer answer_range(std::optional<std::string_view> range_header, std::uint64_t total) {
    if (!range_header)
        return whole(total);
    std::string_view spec = trim(*range_header);
    if (!starts_with_unit(spec, "bytes="))
        return whole(total);
    spec = trim(spec.substr(6));
    if (spec.find(',') != std::string_view::npos)
        return whole(total);
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos)
        return unsatisfiable(total);
    const std::string_view first_text = trim(spec.substr(0, dash));
    const std::string_view last_text = trim(spec.substr(dash + 1));

    if (first_text.empty()) { // suffix: the last n bytes
        const auto n = parse_number(last_text);
        if (!n || *n == 0 || total == 0)
            return unsatisfiable(total);
        // With a total of 1000, "-200" gives bytes 800-999, and "-5000" is cut to the whole 0-999,
        // still as a 206.
        const std::uint64_t length = *n < total ? *n : total;
        return partial(total - length, total - 1, total);
    }
    const auto first = parse_number(first_text);
    // An empty content always ends here, so `total - 1` below cannot wrap.
    if (!first || *first >= total)
        return unsatisfiable(total);
    if (last_text.empty())
        return partial(*first, total - 1, total);
    const auto last = parse_number(last_text);
    if (!last || *last < *first)
        return unsatisfiable(total);
    // An end past the content is cut: "900-5000" of 1000 gives 900-999, 100 bytes.
    return partial(*first, *last < total ? *last : total - 1, total);
}

} // namespace lumaro
