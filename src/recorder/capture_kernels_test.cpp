/*
 * Compares each set of block loops this processor supports with plain scalar code. The sets are
 * called directly, because measure_block and convert_block use just the first one and would leave
 * the slower ones untested. A loop reports how many samples it handled, and the tests compare that
 * many and bound the rest.
 */
#include "recorder/capture_kernels.h"
#include "recorder/capture_processing.h"
#include "recorder/sample_test_cases.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace lumaro {
namespace {

using testing::awkward_samples;
using testing::kInf;
using testing::kNaN;

TEST(CaptureKernels, ThisProcessorHasAtLeastTheBaseSet) {
#if defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline, so the list has at least that entry, and as the slowest
    // set it comes last.
    ASSERT_FALSE(supported_kernels().empty());
    EXPECT_STREQ(supported_kernels().back().name, "sse2");
#else
    GTEST_SKIP() << "no block loops for this processor";
#endif
}

TEST(CaptureKernels, EachSetConvertsLikeTheOneSampleConversion) {
    for (const SampleKernels& k : supported_kernels())
        for (std::size_t n = 0; n <= 70; ++n)
            for (std::size_t offset = 0; offset < 3; ++offset) {
                const auto block = awkward_samples(n, offset);
                // One guard byte behind the output shows a loop that writes too far.
                std::vector<std::uint8_t> out16(n * 2 + 1, 0xA5), out24(n * 3 + 1, 0xA5);
                const std::size_t done16 = k.pcm16(block.data(), n, out16.data());
                const std::size_t done24 = k.pcm24(block.data(), n, out24.data());
                ASSERT_LE(done16, n) << k.name;
                ASSERT_LE(done24, n) << k.name;
                // The widest loops take 16 samples at a time, so fewer than 16 may remain: for n =
                // 70 such a loop does 64 and leaves 6. Stopping early would still give correct
                // audio through the caller's scalar loop, so it has to be checked here.
                EXPECT_LT(n - done16, 16u) << k.name << " leaves whole groups to the caller";
                EXPECT_LT(n - done24, 16u) << k.name << " leaves whole groups to the caller";
                // The byte right after the reported samples must be untouched. When done16 equals
                // n this is the guard byte; otherwise it is the first byte left to the caller.
                EXPECT_EQ(out16[done16 * 2], 0xA5) << k.name << " " << n;
                EXPECT_EQ(out24[done24 * 3], 0xA5) << k.name << " " << n;
                for (std::size_t i = 0; i < done16; ++i) {
                    const auto v = static_cast<std::uint16_t>(to_pcm16(block[i]));
                    ASSERT_EQ(out16[2 * i] | (out16[2 * i + 1] << 8), v)
                        << k.name << " " << n << " at " << i;
                }
                for (std::size_t i = 0; i < done24; ++i) {
                    // The mask drops the sign extension: -8388608 is 0xFF800000 as 32 bits and
                    // 0x800000 in the three stored bytes.
                    const auto v = static_cast<std::uint32_t>(to_pcm24(block[i])) & 0xFFFFFF;
                    ASSERT_EQ(out24[3 * i] | (out24[3 * i + 1] << 8) | (out24[3 * i + 2] << 16), v)
                        << k.name << " " << n << " at " << i;
                }
            }
}

TEST(CaptureKernels, EachSetMeasuresLikeAPlainPass) {
    for (const SampleKernels& k : supported_kernels()) {
        for (std::size_t n = 0; n <= 70; ++n) {
            std::vector<float> block(n);
            // Every fifth sample is scaled up. Five shares no factor with the 4 or 8 lanes of a
            // register, so the larger values move through all lanes.
            for (std::size_t i = 0; i < n; ++i)
                block[i] = std::sin(float(i) * 0.7f) * (i % 5 == 0 ? 3.0f : 0.4f);
            const PartialLevels levels = k.levels(block.data(), n);
            ASSERT_LE(levels.done, n) << k.name;
            EXPECT_LT(n - levels.done, 16u) << k.name;
            float peak = 0;
            double sum = 0;
            for (std::size_t i = 0; i < levels.done; ++i) {
                peak = std::max(peak, std::fabs(block[i]));
                sum += double(block[i]) * double(block[i]);
            }
            // Taking a maximum does not round, so the peaks must be equal. The sums may differ in
            // the last digits because the lanes add in another order.
            EXPECT_EQ(levels.peak, peak) << k.name << " " << n;
            EXPECT_NEAR(levels.sum_squares, sum, 1e-12 * (1 + sum)) << k.name << " " << n;
        }
        // A NaN neither counts nor hides a louder sample met before it in the same lane.
        for (std::size_t at = 0; at < 48; ++at)
            for (std::size_t louder = 0; louder <= at; ++louder) {
                // 48 is a multiple of both 8 and 16, so the loops cover the whole block. When
                // louder equals at, the NaN overwrites the -0.5 and 0.125 is the largest value
                // left.
                std::vector<float> block(48, -0.125f);
                block[louder] = -0.5f;
                block[at] = kNaN;
                const float expected = louder < at ? 0.5f : 0.125f;
                EXPECT_EQ(k.levels(block.data(), block.size()).peak, expected)
                    << k.name << " at " << at << "/" << louder;
                block[at] = -kInf;
                EXPECT_EQ(k.levels(block.data(), block.size()).peak, kInf) << k.name;
            }
    }
}

} // namespace
} // namespace lumaro
