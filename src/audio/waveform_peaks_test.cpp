/*
 * Feeds small hand-made signals to the peak reduction and compares both result vectors with
 * expected values. The rows cover empty input, more buckets than frames, the stride for large
 * buckets, channel mixing, clamping and NaN samples. A separate test pins how floating-point
 * rounding can leave out the last frame.
 */
#include "audio/waveform_peaks.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace lumaro {
namespace {

struct PeaksCase {
    const char* name;
    std::vector<float> samples;
    std::uint16_t channels;
    std::uint64_t width;
    std::vector<float> min, max;
};

// Silence with a single marked frame: whether its value shows up in the maximum tells whether the
// scan visited that frame. At stride 2 the scan reaches 3998 but steps over 3999.
std::vector<float> frames_with(std::size_t n, std::size_t at, float value) {
    std::vector<float> s(n, 0.0f);
    s[at] = value;
    return s;
}

// Interleaved stereo whose channels cancel exactly: the mean of v and -v is 0 in each frame.
std::vector<float> left_minus_right() {
    std::vector<float> s;
    for (int i = 0; i < 100; ++i) {
        const float v = std::sin(float(i)) * 0.8f;
        s.push_back(v);
        s.push_back(-v);
    }
    return s;
}

TEST(WaveformPeaks, Buckets) {
    const float nan = std::nanf("");
    // For 3 frames over 4 buckets the ratio is 0.75 and the edges floor to 0, 0, 1, 2 and 3, so
    // the first bucket is empty and reads 0. For 1 frame over 49 buckets, 1/49 * 49 rounds to just
    // below 1, so the only frame falls in no bucket and all read 0.
    const PeaksCase cases[] = {
        {"width 0", {0.5f, -0.5f}, 1, 0, {}, {}},
        {"no frames", {}, 2, 3, {0, 0, 0}, {0, 0, 0}},
        {"3 frames over 4 buckets",
         {0.1f, 0.2f, 0.3f},
         1,
         4,
         {0, 0.1f, 0.2f, 0.3f},
         {0, 0.1f, 0.2f, 0.3f}},
        {"1 frame over 49 buckets", {0.7f}, 1, 49, std::vector<float>(49), std::vector<float>(49)},
        {"two buckets", {0.1f, -0.4f, 0.9f, 0.2f}, 1, 2, {-0.4f, 0.2f}, {0.1f, 0.9f}},
        {"3999 frames are all inspected", frames_with(3999, 3998, 0.9f), 1, 1, {0}, {0.9f}},
        {"4000 frames are inspected at stride 2", frames_with(4000, 3999, 0.9f), 1, 1, {0}, {0}},
        {"stride 2 still sees even frames", frames_with(4000, 3998, 0.9f), 1, 1, {0}, {0.9f}},
        {"right channel the negated left", left_minus_right(), 2, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"mono beyond full scale", {1.5f, -2.0f}, 1, 1, {-1.0f}, {1.0f}},
        {"stereo mean", {0.2f, 0.6f, -1.0f, -0.5f}, 2, 1, {-0.75f}, {0.4f}},
        {"six channels count only 0 and 1",
         {0.2f, 0.4f, 1, 1, 1, 1, -0.2f, -0.4f, -1, -1, -1, -1},
         6,
         2,
         {(0.2f + 0.4f) * 0.5f, (-0.2f - 0.4f) * 0.5f},
         {(0.2f + 0.4f) * 0.5f, (-0.2f - 0.4f) * 0.5f}},
        {"not a number is passed over", {nan, 0.5f}, 1, 1, {0.5f}, {0.5f}},
        {"only not a number reads 0", {nan, nan}, 1, 1, {0}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WaveformPeaks p = waveform_peaks(c.samples, c.channels, c.width);
        // The comparison is exact, with no tolerance. That is why the six-channel row spells out
        // its expected values with the same float arithmetic as the mix, so both round alike.
        EXPECT_EQ(p.min, c.min);
        EXPECT_EQ(p.max, c.max);
    }
}

// ratio x width can fall one frame short, so the last frame then belongs to no bucket.
TEST(WaveformPeaks, FloatingPointEdgesMayDropTheLastFrame) {
    const std::uint64_t frames = 3, width = 47;
    // Confirms the premise first: unless 3/47 * 47 really falls below 3 here, the expectations
    // below would mean nothing.
    ASSERT_LT(std::floor(double(frames) / double(width) * double(width)), double(frames));
    const WaveformPeaks p = waveform_peaks(std::vector<float>{0.1f, 0.2f, 0.9f}, 1, width);
    EXPECT_EQ(std::count(p.max.begin(), p.max.end(), 0.1f), 1);
    EXPECT_EQ(std::count(p.max.begin(), p.max.end(), 0.2f), 1);
    // The last bucket runs from floor(2.94) = 2 to 2 and is therefore empty, so frame 2 is not
    // looked at.
    EXPECT_EQ(std::count(p.max.begin(), p.max.end(), 0.9f), 0);
}

} // namespace
} // namespace lumaro
