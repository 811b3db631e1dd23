#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

// How to answer a request for a file of `total` bytes: the status (200, 206 or 416), the
// bytes to send and, for 206 and 416, the Content-Range value.
struct RangeAnswer {
    int status = 200;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string content_range;
};

// Single byte ranges ("bytes=a-b", "bytes=a-", "bytes=-n") are answered with 206; a range
// that cannot be satisfied or does not parse gets 416. No header, another unit, or a list
// of several ranges is answered with the whole file.
RangeAnswer answer_range(std::optional<std::string_view> range_header, std::uint64_t total);

} // namespace lumaro
