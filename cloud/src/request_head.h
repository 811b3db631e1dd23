#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <httplib.h>

namespace cloud {

// Bounds on a request's head; past them the request is refused before it is parsed.
inline constexpr std::size_t kMaxHeadBytes = 32 * 1024;
inline constexpr std::size_t kMaxHeadLines = 100;
inline constexpr std::size_t kMaxHeadLineBytes = 8 * 1024;

enum class HeadScan { Incomplete, TooLarge, Complete };

struct HeadScanResult {
    HeadScan state = HeadScan::Incomplete;
    std::size_t head_bytes = 0; // up to and including the blank line, when complete
};

// Looks for the end of a head in the bytes received so far, enforcing the bounds above.
HeadScanResult scan_head(std::string_view received);

// What the connection needs from a complete head to frame the request: method, path, headers.
// nullopt when the request line is malformed.
std::optional<httplib::Request> parse_head(std::string_view head);

enum class BodyFraming { None, Length, Chunked, Invalid };

struct BodyPlan {
    BodyFraming framing = BodyFraming::None;
    std::size_t length = 0;
};

BodyPlan body_plan(const httplib::Request& head);

} // namespace cloud
