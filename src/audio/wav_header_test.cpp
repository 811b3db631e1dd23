/*
 * Checks the header's bytes in memory, then its writing through real descriptors: a temporary file
 * for rewriting in place and a pipe for the failing seek. Fields are decoded from single bytes, so
 * the expected values do not depend on the host's byte order. The file test follows a recording's
 * order: header with length 0, data, header again with the final length.
 */
#include "audio/wav_header.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lumaro {
namespace {

// Only the top byte needs the cast: promoted to a signed int and shifted by 24, a value of 0x80 or
// more would reach the sign bit.
std::uint32_t u32_at(const std::array<std::uint8_t, 44>& h, int off) {
    return h[off] | h[off + 1] << 8 | h[off + 2] << 16 |
           static_cast<std::uint32_t>(h[off + 3]) << 24;
}
std::uint16_t u16_at(const std::array<std::uint8_t, 44>& h, int off) {
    return static_cast<std::uint16_t>(h[off] | h[off + 1] << 8);
}

struct HeaderCase {
    std::uint32_t rate;
    std::uint16_t channels, bits;
    std::uint32_t data;
    std::uint32_t riff, byte_rate;
    std::uint16_t block_align;
};

TEST(WavHeader, FieldsForKnownCases) {
    // The last three rows surround the point where the RIFF size saturates: 0xFFFFFFDB + 36 just
    // fits, the other two would wrap. The data size is expected unchanged in each.
    const HeaderCase cases[] = {
        {44100, 2, 16, 0, 36, 176400, 4},
        {48000, 1, 24, 1000, 1036, 144000, 3},
        {8000, 1, 16, 0xFFFFFFDBu, 0xFFFFFFFFu, 16000, 2},
        {8000, 1, 16, 0xFFFFFFDCu, 0xFFFFFFFFu, 16000, 2},
        {8000, 1, 16, 0xFFFFFFFFu, 0xFFFFFFFFu, 16000, 2},
    };
    for (const auto& c : cases) {
        const auto h = wav_header_bytes(c.rate, c.channels, c.bits, c.data);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
        EXPECT_EQ(u32_at(h, 4), c.riff);
        EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32_at(h, 16), 16u);
        EXPECT_EQ(u16_at(h, 20), 1);
        EXPECT_EQ(u16_at(h, 22), c.channels);
        EXPECT_EQ(u32_at(h, 24), c.rate);
        EXPECT_EQ(u32_at(h, 28), c.byte_rate);
        EXPECT_EQ(u16_at(h, 32), c.block_align);
        EXPECT_EQ(u16_at(h, 34), c.bits);
        EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
        EXPECT_EQ(u32_at(h, 40), c.data);
    }
}

TEST(WavHeader, RewriteInPlaceKeepsDataAndLength) {
    char name[] = "/tmp/wavhdrXXXXXX";
    // mkstemp writes the chosen name over the X characters, so the name must be a writable array;
    // unlink uses the result later.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // An error_code converts to true when it holds an error, so ASSERT_FALSE demands success.
    ASSERT_FALSE(write_wav_header(fd, 48000, 2, 24, 0));
    const char payload[] = "abcdef";
    // Writes 6 bytes, leaving out the literal's terminating NUL. They land directly behind the
    // header because the first call left the position at 44.
    ASSERT_EQ(write(fd, payload, 6), 6);
    ASSERT_FALSE(write_wav_header(fd, 48000, 2, 24, 6));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 44);
    // 44 + 6 = 50: the second header neither lengthened nor cut the file.
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 50);
    std::array<std::uint8_t, 50> all{};
    // pread takes its own offset, so it reads from the start although the position is now at the
    // end.
    ASSERT_EQ(pread(fd, all.data(), all.size(), 0), 50);
    EXPECT_EQ(std::string(all.begin() + 44, all.end()), "abcdef");
    EXPECT_EQ(all[40], 6);
    close(fd);
    unlink(name);
}

TEST(WavHeader, SeekFailureWritesNothing) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    EXPECT_TRUE(write_wav_header(pipe_fds[1], 44100, 2, 16, 0));
    // The write end must be closed before reading: an empty pipe with an open writer would block,
    // while a closed one returns 0, which proves that no byte was sent.
    close(pipe_fds[1]);
    char c;
    EXPECT_EQ(read(pipe_fds[0], &c, 1), 0);
    close(pipe_fds[0]);
}

} // namespace
} // namespace lumaro
