/*
 * Reduces interleaved samples to one minimum and one maximum per bucket. Each bucket's frame range
 * comes from its index and the ratio of frames to width; its frames are mixed to mono, clamped and
 * compared. Both result vectors start out as zeros, so early returns and empty buckets need no
 * filling.
 */
#include "audio/waveform_peaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumaro {

namespace {

constexpr std::uint64_t kFullScanFrames = 2000;

// Floor to an unsigned 64-bit count; negative gives 0, beyond the range gives the maximum.
std::uint64_t floor_to_u64(double x) {
    // Negating the comparison also sends a NaN to 0, which x <= 0 would let through.
    if (!(x > 0))
        return 0;
    // The constant is 2^64; converting a double that large or larger would be undefined.
    if (x >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

} // namespace

WaveformPeaks waveform_peaks(std::span<const float> samples, std::uint16_t channels,
                             std::uint64_t width) {
    WaveformPeaks peaks{std::vector<float>(width, 0.0f), std::vector<float>(width, 0.0f)};
    if (channels == 0)
        return peaks;
    const std::uint64_t frames = samples.size() / channels;
    if (width == 0 || frames == 0)
        return peaks;
    const double ratio = static_cast<double>(frames) / static_cast<double>(width);
    for (std::uint64_t i = 0; i < width; ++i) {
        // Edges are computed from the index, not summed up, so rounding errors do not pile up and
        // each bucket starts where the one before it ended. 10 frames over 4 buckets give a ratio
        // of 2.5 and edges 0, 2, 5, 7 and 10.
        const std::uint64_t start = floor_to_u64(ratio * static_cast<double>(i));
        const std::uint64_t end =
            std::min(floor_to_u64(ratio * static_cast<double>(i + 1)), frames);
        const std::uint64_t count = end > start ? end - start : 0;
        // The division alone would give a step of 0 below 2000 frames, and the loop would never
        // advance. 3999 frames still give step 1; 10000 give 5.
        const std::uint64_t step = count < kFullScanFrames ? 1 : count / kFullScanFrames;
        // The limits start crossed, so lo stays above hi when no usable sample is seen and the
        // bucket keeps its zeros.
        float lo = 1.0f;
        float hi = -1.0f;
        for (std::uint64_t f = start; f < end; f += step) {
            const float* frame = samples.data() + f * channels;
            float v = channels == 1 ? frame[0] : (frame[0] + frame[1]) * 0.5f;
            if (std::isnan(v))
                continue;
            v = std::clamp(v, -1.0f, 1.0f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (lo <= hi) {
            peaks.min[i] = lo;
            peaks.max[i] = hi;
        }
    }
    return peaks;
}

} // namespace lumaro
