/*
 * Pins down the sample conversion, the block levels and the JSON form of the recorder status.
 * Fixed tables settle the one-sample functions first; the block functions are then compared with
 * them, or with a plain loop, over many lengths. The lengths matter because a block is split
 * between a vector loop and a scalar remainder, and both parts must give the same results.
 */
#include "recorder/capture_processing.h"
#include "recorder/rec_status.h"
#include "recorder/sample_test_cases.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace lumaro {
namespace {

using testing::awkward_samples;
using testing::kInf;
using testing::kNaN;

TEST(CaptureProcessing, SixteenBitTruncatesAndClamps) {
    struct Case {
        float in;
        std::int16_t out;
    };
    // Two cases tell truncation from rounding: 0.99999 scales to about 32766.67 and gives 32766,
    // and -0.00002 scales to about -0.66 and gives 0.
    const Case cases[] = {
        {1.0f, 32767},   {-1.0f, -32768}, {0.5f, 16383},     {-0.5f, -16384},   {1.5f, 32767},
        {-7.0f, -32768}, {0.0f, 0},       {1.0f / 32767, 1}, {0.99999f, 32766}, {-0.00002f, 0},
        {kNaN, 0},       {kInf, 32767},   {-kInf, -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_pcm16(c.in), c.out) << c.in;
}

TEST(CaptureProcessing, TwentyFourBitTruncatesAndClamps) {
    struct Case {
        float in;
        std::int32_t out;
    };
    // 0.5 scales to 4194303.5 and loses the half, while -0.5 uses the larger negative scale and
    // lands exactly on -4194304.
    const Case cases[] = {
        {1.0f, 8388607},   {-1.0f, -8388608}, {0.5f, 4194303}, {-0.5f, -4194304}, {2.0f, 8388607},
        {-2.0f, -8388608}, {0.0f, 0},         {kNaN, 0},       {kInf, 8388607},   {-kInf, -8388608},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_pcm24(c.in), c.out) << c.in;
}

TEST(CaptureProcessing, BlockBytesAreLittleEndian) {
    std::vector<std::uint8_t> out;
    convert_block(std::vector<float>{1.0f, -1.0f, 0.5f}, 16, out);
    // 32767 is 0x7FFF, -32768 is 0x8000 and 16383 is 0x3FFF, each with its low byte first.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x3F}));
    convert_block(std::vector<float>{1.0f, -1.0f}, 24, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80}));
    // Any width but 16 writes three bytes a sample.
    convert_block(std::vector<float>{-0.5f}, 32, out);
    // -4194304 is 0xC00000 in 24 bits. The vector still held six bytes from the call before, so
    // this also shows that old content is replaced.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0x00, 0xC0}));
}

TEST(CaptureProcessing, BlocksOfAnyLengthConvertSampleBySample) {
    // Lengths on both sides of every multiple of four and eight, so that whole groups and
    // leftover samples both meet each kind of value.
    for (std::size_t n = 0; n <= 41; ++n)
        for (std::size_t offset = 0; offset < 3; ++offset) {
            const auto block = awkward_samples(n, offset);
            // The vectors start with a few wrong bytes, so the call has to set the size itself,
            // down to empty for n = 0, and overwrite what was there.
            std::vector<std::uint8_t> out16(5, 0xEE), out24(7, 0xEE);
            convert_block(block, 16, out16);
            convert_block(block, 24, out24);
            ASSERT_EQ(out16.size(), n * 2);
            ASSERT_EQ(out24.size(), n * 3);
            for (std::size_t i = 0; i < n; ++i) {
                // Going through unsigned types lets negative samples be compared with the
                // reassembled bytes: -1 becomes 0xFFFF.
                const auto v16 = static_cast<std::uint16_t>(to_pcm16(block[i]));
                const auto v24 = static_cast<std::uint32_t>(to_pcm24(block[i]));
                ASSERT_EQ(out16[2 * i] | (out16[2 * i + 1] << 8), v16) << n << " at " << i;
                ASSERT_EQ(out24[3 * i] | (out24[3 * i + 1] << 8) | (out24[3 * i + 2] << 16),
                          v24 & 0xFFFFFF)
                    << n << " at " << i;
            }
        }
}

TEST(CaptureProcessing, LevelsOfAnyLengthMatchAPlainPass) {
    // Starts at 1 because the index below is taken modulo n and the mean divides by n.
    for (std::size_t n = 1; n <= 41; ++n)
        for (std::size_t offset = 0; offset < 3; ++offset) {
            // Finite values only: what non-finite ones do to the RMS is checked in LevelsOfABlock.
            auto block = awkward_samples(n, offset);
            for (float& v : block)
                if (!std::isfinite(v))
                    v = 0.25f;
            // n * 5 vanishes modulo n, so the index is offset % n and stays inside the block even
            // for n = 1 with offset 2. The value is negative, so the block holds a sample whose
            // sign must be dropped for the peak.
            block[(n * 5 + offset) % n] = -0.75f;
            float peak = 0;
            double sum = 0;
            for (const float v : block) {
                peak = std::max(peak, std::fabs(v));
                sum += double(v) * double(v);
            }
            const BlockLevels levels = measure_block(block);
            EXPECT_EQ(levels.peak, peak) << n << "/" << offset;
            // The kernels add the squares in a different order from this loop, so the RMS is
            // compared with a small tolerance and the peak exactly.
            EXPECT_FLOAT_EQ(levels.rms, static_cast<float>(std::sqrt(sum / double(n))))
                << n << "/" << offset;
        }
    // A NaN neither raises the peak nor hides a louder sample met before it (at any distance,
    // so also in the same lane of a wider pass); an infinity always counts.
    for (std::size_t n = 1; n <= 25; ++n)
        for (std::size_t at = 0; at < n; ++at)
            for (std::size_t louder = 0; louder <= at; ++louder) {
                std::vector<float> block(n, -0.125f);
                block[louder] = -0.5f;
                block[at] = kNaN;
                // With louder before at, the 0.5 survives. When they are equal the NaN has
                // replaced it, leaving 0.125, or nothing but the NaN and so 0 in a block of one
                // sample.
                const float expected = louder < at ? 0.5f : (n == 1 ? 0.0f : 0.125f);
                EXPECT_EQ(measure_block(block).peak, expected)
                    << n << " at " << at << "/" << louder;
                // Negative infinity checks the absolute value as well: it has to be reported as a
                // positive infinite peak.
                block[at] = -kInf;
                EXPECT_EQ(measure_block(block).peak, kInf) << n << " at " << at;
            }
}

TEST(CaptureProcessing, LevelsOfABlock) {
    struct Case {
        std::vector<float> block;
        float peak;
        float rms;
    };
    // The expected values can be worked out by hand: {-1, 0, 0, 0} has a mean square of 1/4 and an
    // RMS of 0.5, and {3, 4} has a mean square of 12.5.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, 0},
        {{0.5f, -0.5f}, 0.5f, 0.5f},
        {{-1.0f, 0, 0, 0}, 1.0f, 0.5f},
        {{3.0f, 4.0f}, 4.0f, static_cast<float>(std::sqrt(12.5))},
    };
    for (const auto& c : cases) {
        const BlockLevels l = measure_block(c.block);
        EXPECT_EQ(l.peak, c.peak);
        EXPECT_EQ(l.rms, c.rms);
    }
    // NaN does not raise the peak but spoils the RMS.
    const BlockLevels nan = measure_block(std::vector<float>{kNaN, 0.25f});
    EXPECT_EQ(nan.peak, 0.25f);
    EXPECT_TRUE(std::isnan(nan.rms));
}

TEST(RecStatusJson, CompactWithShortestSinglePrecisionFloats) {
    // 0.1f must print as 0.1. Widened to double first, it would show digits such as 0.10000000149.
    RecStatus s{"recording", 1.5, 288000, 0.1f, 0.999f, true, false};
    EXPECT_EQ(
        rec_status_json(s).dump(),
        R"({"state":"recording","duration_sec":1.5,"bytes":288000,"rms":0.1,"peak":0.999,"clip":true,"silent_detected":false})");
    // JSON has no notation for NaN or infinity, so both are expected as null and the text stays
    // parseable.
    s.rms = kNaN;
    s.peak = kInf;
    EXPECT_EQ(
        rec_status_json(s).dump(),
        R"({"state":"recording","duration_sec":1.5,"bytes":288000,"rms":null,"peak":null,"clip":true,"silent_detected":false})");
}

} // namespace
} // namespace lumaro
