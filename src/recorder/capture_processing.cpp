#include "recorder/capture_processing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumaro {

BlockLevels measure_block(std::span<const float> samples) {
    // The peak is found on the bit patterns: for non-negative floats their order is that of
    // the patterns as integers, and a NaN (a pattern above infinity's) counts as 0. Eight
    // running sums keep the additions off one long dependency chain. Both loops vectorise.
    constexpr std::uint32_t kInfinity = 0x7F800000u;
    constexpr std::size_t kLanes = 8;
    const float* p = samples.data();
    const std::size_t n = samples.size();
    std::uint32_t peak_bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, p + i, 4);
        bits &= 0x7FFFFFFFu;
        bits = bits > kInfinity ? 0 : bits;
        peak_bits = bits > peak_bits ? bits : peak_bits;
    }
    double sums[kLanes] = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k)
            sums[k] += double(p[i + k]) * double(p[i + k]);
    for (; i < n; ++i)
        sums[0] += double(p[i]) * double(p[i]);
    double sum = 0;
    for (const double part : sums)
        sum += part;
    float peak;
    std::memcpy(&peak, &peak_bits, 4);
    const double mean = n == 0 ? 0 : sum / double(n);
    return {peak, static_cast<float>(std::sqrt(mean))};
}

namespace {

// Written as selects rather than branches so that whole blocks convert without jumps; a NaN
// becomes 0 before the clamp.
inline float clamped_unit(float sample) {
    float c = sample == sample ? sample : 0.0f;
    c = c < -1.0f ? -1.0f : c;
    return c > 1.0f ? 1.0f : c;
}

} // namespace

std::int16_t to_pcm16(float sample) {
    const float c = clamped_unit(sample);
    // Negative values scale by one more: 32767 + 1 is exact in single precision.
    float scaled = c * (32767.0f + float(c < 0));
    scaled = scaled < -32768.0f ? -32768.0f : scaled;
    return static_cast<std::int16_t>(scaled > 32767.0f ? 32767.0f : scaled);
}

std::int32_t to_pcm24(float sample) {
    const float c = clamped_unit(sample);
    return static_cast<std::int32_t>(c * (8388607.0f + float(c < 0)));
}

void convert_block(std::span<const float> samples, std::uint16_t bit_depth,
                   std::vector<std::uint8_t>& out) {
    const std::size_t n = samples.size();
    if (bit_depth == 16) {
        out.resize(n * 2);
        std::uint8_t* p = out.data();
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = static_cast<std::uint16_t>(to_pcm16(samples[i]));
            p[2 * i] = static_cast<std::uint8_t>(v);
            p[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        return;
    }
    // First every sample as a 32-bit value (a loop that vectorises), then packed in place to
    // three bytes each: the write at 3i never reaches the values still to be read at 4(i+1).
    out.resize(n * 4);
    std::uint8_t* p = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint32_t>(to_pcm24(samples[i]));
        std::memcpy(p + 4 * i, &v, 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        std::memcpy(p + 3 * i, &v, 4);
    }
    out.resize(n * 3);
}

} // namespace lumaro
