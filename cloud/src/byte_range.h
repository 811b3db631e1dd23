#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cloud {

// What a Range header asks of a body of `size` bytes.
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
    std::int64_t first = 0; // Part: first and last byte, both inside the body
    std::int64_t last = 0;
};

// One range, with the end clamped to the last byte. Headers it cannot read, and lists of
// several ranges, are answered with the whole body, as HTTP allows.
ByteRange resolve_byte_range(std::string_view header, std::int64_t size);

// "bytes 0-1999/2000", or "bytes */2000" for an unsatisfiable range.
std::string content_range(const ByteRange& range, std::int64_t size);

} // namespace cloud
