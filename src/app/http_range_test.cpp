/*
 * Checks answer_range, which turns an optional Range header and a file size into status, offset,
 * length and Content-Range. A table walks one 1000-byte file through satisfiable, unsatisfiable
 * and ignored headers, and two further tests cover an empty file and offsets beyond 32 bits. The
 * cases share no state, so the order of the table rows does not matter.
 */
#include "app/http_range.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

// Range ends are inclusive, so 0-99 is 100 bytes. An end past the file is cut to its last byte:
// 900-5000 becomes 900-999, length 100. A suffix longer than the file, such as -5000, becomes the
// whole file but still answers 206.
TEST(AnswerRange, SingleRangesOfAThousandBytes) {
    const struct {
        std::optional<std::string> header;
        int status;
        std::uint64_t offset;
        std::uint64_t length;
        std::string content_range;
    } cases[] = {
        {std::nullopt, 200, 0, 1000, ""},
        {"bytes=0-99", 206, 0, 100, "bytes 0-99/1000"},
        {"bytes=100-199", 206, 100, 100, "bytes 100-199/1000"},
        {"bytes=999-999", 206, 999, 1, "bytes 999-999/1000"},
        {"bytes=500-", 206, 500, 500, "bytes 500-999/1000"},
        {"bytes=0-", 206, 0, 1000, "bytes 0-999/1000"},
        {"bytes=900-5000", 206, 900, 100, "bytes 900-999/1000"},
        {"bytes=-10", 206, 990, 10, "bytes 990-999/1000"},
        {"bytes=-5000", 206, 0, 1000, "bytes 0-999/1000"},
        {" Bytes=1-2 ", 206, 1, 2, "bytes 1-2/1000"},
        // Not satisfiable or not parseable.
        {"bytes=1000-", 416, 0, 0, "bytes */1000"},
        {"bytes=1000-1001", 416, 0, 0, "bytes */1000"},
        {"bytes=-0", 416, 0, 0, "bytes */1000"},
        {"bytes=5-4", 416, 0, 0, "bytes */1000"},
        {"bytes=abc", 416, 0, 0, "bytes */1000"},
        {"bytes=1-x", 416, 0, 0, "bytes */1000"},
        {"bytes=-", 416, 0, 0, "bytes */1000"},
        {"bytes=+5-9", 416, 0, 0, "bytes */1000"},
        {"bytes=99999999999999999999-", 416, 0, 0, "bytes */1000"},
        // Other units and range lists are ignored: the whole file.
        {"items=0-5", 200, 0, 1000, ""},
        {"bytes=0-1,5-6", 200, 0, 1000, ""},
    };
    for (const auto& c : cases) {
        // The view points into the table's own string, which outlives the call.
        const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        const RangeAnswer a = answer_range(header, 1000);
        const std::string label = c.header.value_or("(none)");
        EXPECT_EQ(a.status, c.status) << label;
        EXPECT_EQ(a.offset, c.offset) << label;
        EXPECT_EQ(a.length, c.length) << label;
        EXPECT_EQ(a.content_range, c.content_range) << label;
    }
}

TEST(AnswerRange, EmptyFileHasNoSatisfiableRange) {
    EXPECT_EQ(answer_range(std::nullopt, 0).status, 200);
    EXPECT_EQ(answer_range(std::nullopt, 0).length, 0u);
    // With zero bytes there is no first or last byte to send, so both an open range and a suffix
    // get 416, while a request without a header still gets 200.
    EXPECT_EQ(answer_range("bytes=0-", 0).status, 416);
    EXPECT_EQ(answer_range("bytes=-1", 0).status, 416);
    EXPECT_EQ(answer_range("bytes=-1", 0).content_range, "bytes */0");
}

// The start is 5 GiB and the total 6 GiB, so the length is 1 GiB; a 32-bit offset would wrap at 4
// GiB.
TEST(AnswerRange, LargeFilesKeepSixtyFourBitOffsets) {
    const std::uint64_t total = 6ull << 30;
    const RangeAnswer a = answer_range("bytes=5368709120-", total);
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.offset, 5368709120ull);
    EXPECT_EQ(a.length, total - 5368709120ull);
}

} // namespace
} // namespace lumaro
