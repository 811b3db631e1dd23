#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumaro {

struct WaveformPeaks {
    std::vector<float> min;
    std::vector<float> max;
};

// The smallest and largest value of a mono mix (channel 0, or the mean of channels 0 and 1)
// over `width` consecutive buckets of frames, clamped to [-1, 1]; an empty bucket reads 0/0.
// Large buckets are sampled at a stride of count / 2000 frames.
WaveformPeaks waveform_peaks(std::span<const float> samples, std::uint16_t channels,
                             std::uint64_t width);

} // namespace lumaro
