/*
 * Measures the peak and RMS of a float block and converts blocks to 16 or 24-bit PCM. Both block
 * functions let the fastest kernel set handle whole groups at the front, then finish one sample at
 * a time from the index it reports; without a set the scalar loop does everything. The scalar
 * conversion and the kernels must agree exactly, or a sample's value would depend on its position
 * in the block.
 */
#include "recorder/capture_processing.h"

#include "recorder/capture_kernels.h"

#include <cmath>
#include <cstring>

namespace lumaro {

namespace {

// Written as selects rather than branches; a NaN becomes 0 before the clamp.
inline float clamped_unit(float sample) {
    // NaN is the one value unequal to itself. It has to go first, since both clamp comparisons are
    // false for it and converting it to an integer is undefined.
    float c = sample == sample ? sample : 0.0f;
    c = c < -1.0f ? -1.0f : c;
    return c > 1.0f ? 1.0f : c;
}

inline std::uint32_t peak_bits_of(float sample, std::uint32_t peak_bits) {
    // For non-negative floats the order is that of their bit patterns as integers; a NaN
    // (a pattern above infinity's) counts as 0.
    std::uint32_t bits;
    std::memcpy(&bits, &sample, 4);
    // Clearing the sign bit gives the absolute value: -0.5 is 0xBF000000 and becomes 0x3F000000.
    bits &= 0x7FFFFFFFu;
    bits = bits > 0x7F800000u ? 0 : bits;
    return bits > peak_bits ? bits : peak_bits;
}

// The pointer can be kept because the kernel list behind the span is itself a static that is built
// once.
const SampleKernels* fastest_kernels() {
    static const SampleKernels* const best =
        supported_kernels().empty() ? nullptr : &supported_kernels().front();
    return best;
}

} // namespace

BlockLevels measure_block(std::span<const float> samples) {
    const float* p = samples.data();
    const std::size_t n = samples.size();
    PartialLevels levels;
    if (const SampleKernels* k = fastest_kernels())
        levels = k->levels(p, n);
    std::uint32_t peak_bits = peak_bits_of(levels.peak, 0);
    double sum = levels.sum_squares;
    for (std::size_t i = levels.done; i < n; ++i) {
        peak_bits = peak_bits_of(p[i], peak_bits);
        // A NaN does enter the sum, so it leaves the peak alone but turns the RMS into NaN. For
        // {3, 4} the sum is 25, the mean 12.5 and the RMS about 3.54.
        sum += double(p[i]) * double(p[i]);
    }
    float peak;
    std::memcpy(&peak, &peak_bits, 4);
    const double mean = n == 0 ? 0 : sum / double(n);
    return {peak, static_cast<float>(std::sqrt(mean))};
}

// 0.5 gives 16383.5 and is cut to 16383, while -0.5 is scaled by 32768 and gives exactly -16384.
std::int16_t to_pcm16(float sample) {
    const float c = clamped_unit(sample);
    // Negative values scale by one more: 32767 + 1 is exact in single precision.
    return static_cast<std::int16_t>(c * (32767.0f + float(c < 0)));
}

std::int32_t to_pcm24(float sample) {
    const float c = clamped_unit(sample);
    return static_cast<std::int32_t>(c * (8388607.0f + float(c < 0)));
}

void convert_block(std::span<const float> samples, std::uint16_t bit_depth,
                   std::vector<std::uint8_t>& out) {
    const float* s = samples.data();
    const std::size_t n = samples.size();
    const SampleKernels* k = fastest_kernels();
    if (bit_depth == 16) {
        out.resize(n * 2);
        std::uint8_t* p = out.data();
        // The output must already have its full size here, because the kernel writes through the
        // raw pointer. The loop continues at the first sample the kernel left.
        for (std::size_t i = k ? k->pcm16(s, n, p) : 0; i < n; ++i) {
            const auto v = static_cast<std::uint16_t>(to_pcm16(s[i]));
            p[2 * i] = static_cast<std::uint8_t>(v);
            p[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        return;
    }
    out.resize(n * 3);
    std::uint8_t* p = out.data();
    for (std::size_t i = k ? k->pcm24(s, n, p) : 0; i < n; ++i) {
        const auto v = static_cast<std::uint32_t>(to_pcm24(s[i]));
        p[3 * i] = static_cast<std::uint8_t>(v);
        p[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        p[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
    }
}

} // namespace lumaro
