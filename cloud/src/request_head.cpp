/*
 * Finds where a request's head ends, splits it into method, target and headers, and works out how
 * the body is framed. The steps build on each other: scan_head bounds the bytes and gives the
 * head's length, parse_head reads that stretch, and body_plan reads the parsed headers. None of
 * them keeps state between calls.
 */
#include "request_head.h"

#include <charconv>

namespace cloud {

namespace {

// A carriage return is dropped only at the end, so lines ending in CRLF and in LF alone read the
// same.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

HeadScanResult scan_head(std::string_view received) {
    std::size_t line_start = 0;
    std::size_t lines = 0;
    while (true) {
        const std::size_t end = received.find('\n', line_start);
        const std::size_t line_bytes =
            (end == std::string_view::npos ? received.size() : end) - line_start;
        // Tested before looking at whether the line has ended, so an endless line is refused once
        // it passes 8192 bytes.
        if (line_bytes > kMaxHeadLineBytes) {
            return {HeadScan::TooLarge, 0};
        }
        if (end == std::string_view::npos) {
            // Incomplete asks for more bytes; the next call scans again from the first one.
            return {received.size() > kMaxHeadBytes ? HeadScan::TooLarge : HeadScan::Incomplete, 0};
        }
        const std::string_view line = received.substr(line_start, end - line_start);
        if (line.empty() || line == "\r") {
            // Blank lines before the request line are tolerated, as the library does.
            if (lines > 0) {
                // The body starts at this offset. "GET / HTTP/1.1" with CRLF and a blank line has
                // its last newline at index 17, so the head is 18 bytes.
                return {HeadScan::Complete, end + 1};
            }
        } else if (++lines > kMaxHeadLines) {
            return {HeadScan::TooLarge, 0};
        }
        line_start = end + 1;
        // Leading blank lines are not counted as lines, so this byte bound is what stops an
        // endless run of them.
        if (line_start > kMaxHeadBytes) {
            return {HeadScan::TooLarge, 0};
        }
    }
}

std::optional<httplib::Request> parse_head(std::string_view head) {
    httplib::Request req;
    std::size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        std::size_t end = head.find('\n', at);
        if (end == std::string_view::npos) {
            end = head.size();
        }
        const std::string_view line = trimmed(head.substr(at, end - at));
        at = end + 1;
        if (line.empty()) {
            continue;
        }
        if (first) {
            first = false;
            const std::size_t sp1 = line.find(' ');
            // Without a first space there is no second to look for; npos is passed on and refused
            // below.
            const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 == std::string_view::npos) {
                return std::nullopt;
            }
            req.method = std::string(line.substr(0, sp1));
            req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
            req.version = std::string(line.substr(sp2 + 1));
            // For "/v1/x?a=1" the path is "/v1/x"; without a question mark it is the whole target.
            req.path = req.target.substr(0, req.target.find('?'));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // One header line without a colon refuses the whole head.
            return std::nullopt;
        }
        // The headers are a multimap, so repeated names are all kept; body_plan relies on that to
        // count Content-Length.
        req.headers.emplace(std::string(trimmed(line.substr(0, colon))),
                            std::string(trimmed(line.substr(colon + 1))));
    }
    if (first) {
        return std::nullopt;
    }
    return req;
}

BodyPlan body_plan(const httplib::Request& head) {
    // Transfer-Encoding decides first, whatever its value, and Content-Length is then not read.
    if (head.has_header("Transfer-Encoding")) {
        return {BodyFraming::Chunked, 0};
    }
    if (!head.has_header("Content-Length")) {
        return {BodyFraming::None, 0};
    }
    const std::string text = head.get_header_value("Content-Length");
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The whole value must be digits that fit: "12a" stops early, while an empty, signed or
    // overflowing value gives an error. A repeated header is invalid even when the values agree.
    if (ec != std::errc() || end != text.data() + text.size() ||
        head.get_header_value_count("Content-Length") != 1) {
        return {BodyFraming::Invalid, 0};
    }
    return {length == 0 ? BodyFraming::None : BodyFraming::Length, length};
}

} // namespace cloud
