#include "recorder/capture_processing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumaro {

namespace {

// Written as selects rather than branches; a NaN becomes 0 before the clamp.
inline float clamped_unit(float sample) {
    float c = sample == sample ? sample : 0.0f;
    c = c < -1.0f ? -1.0f : c;
    return c > 1.0f ? 1.0f : c;
}

inline std::uint32_t peak_bits_of(float sample, std::uint32_t peak_bits) {
    // For non-negative floats the order is that of their bit patterns as integers; a NaN
    // (a pattern above infinity's) counts as 0.
    std::uint32_t bits;
    std::memcpy(&bits, &sample, 4);
    bits &= 0x7FFFFFFFu;
    bits = bits > 0x7F800000u ? 0 : bits;
    return bits > peak_bits ? bits : peak_bits;
}

inline void put_pcm24(std::uint8_t* out, float sample) {
    const auto v = static_cast<std::uint32_t>(to_pcm24(sample));
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
}

inline void put_pcm16(std::uint8_t* out, float sample) {
    const auto v = static_cast<std::uint16_t>(to_pcm16(sample));
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

#if defined(__SSE2__)

// The same steps as clamped_unit on four samples. maxps and minps give their second operand
// for a NaN, which no longer occurs once NaNs are zeroed.
inline __m128 clamped_unit4(__m128 x) {
    const __m128 c = _mm_and_ps(x, _mm_cmpeq_ps(x, x));
    return _mm_min_ps(_mm_max_ps(c, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
}

// The same rounding as to_pcm16 / to_pcm24: negative values scale by one more, then the
// product is truncated toward zero.
inline __m128i scaled4(__m128 c, float positive_scale) {
    const __m128 negative = _mm_cmplt_ps(c, _mm_setzero_ps());
    const __m128 scale =
        _mm_add_ps(_mm_set1_ps(positive_scale), _mm_and_ps(negative, _mm_set1_ps(1.0f)));
    return _mm_cvttps_epi32(_mm_mul_ps(c, scale));
}

// Four 24-bit values, each in the low bytes of a 32-bit lane, as 12 packed bytes.
inline void store_packed24(std::uint8_t* out, __m128i v) {
    // Within each 64-bit half the two values close up to 6 bytes; then the upper half moves
    // down against the lower one.
    const __m128i low = _mm_and_si128(v, _mm_set1_epi64x(0xFFFFFF));
    const __m128i high = _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0xFFFFFF000000));
    const __m128i halves = _mm_or_si128(low, high);
    const __m128i packed =
        _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(out + 8, &last, 4);
}

#endif

} // namespace

BlockLevels measure_block(std::span<const float> samples) {
    const float* p = samples.data();
    const std::size_t n = samples.size();
    std::size_t i = 0;
    std::uint32_t peak_bits = 0;
    double sum = 0;
#if defined(__SSE2__)
    // maxps keeps its second operand when the first is NaN, so a NaN never raises the peak.
    // Four running sums keep the additions off one long dependency chain.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak4 = _mm_setzero_ps();
    __m128d sums[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_loadu_ps(p + i);
        const __m128 b = _mm_loadu_ps(p + i + 4);
        peak4 = _mm_max_ps(_mm_and_ps(a, magnitude), peak4);
        peak4 = _mm_max_ps(_mm_and_ps(b, magnitude), peak4);
        const __m128d a0 = _mm_cvtps_pd(a);
        const __m128d a1 = _mm_cvtps_pd(_mm_movehl_ps(a, a));
        const __m128d b0 = _mm_cvtps_pd(b);
        const __m128d b1 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
        sums[0] = _mm_add_pd(sums[0], _mm_mul_pd(a0, a0));
        sums[1] = _mm_add_pd(sums[1], _mm_mul_pd(a1, a1));
        sums[2] = _mm_add_pd(sums[2], _mm_mul_pd(b0, b0));
        sums[3] = _mm_add_pd(sums[3], _mm_mul_pd(b1, b1));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peak4);
    for (const float lane : lanes)
        peak_bits = peak_bits_of(lane, peak_bits);
    double parts[2];
    _mm_storeu_pd(parts, _mm_add_pd(_mm_add_pd(sums[0], sums[1]), _mm_add_pd(sums[2], sums[3])));
    sum = parts[0] + parts[1];
#endif
    for (; i < n; ++i) {
        peak_bits = peak_bits_of(p[i], peak_bits);
        sum += double(p[i]) * double(p[i]);
    }
    float peak;
    std::memcpy(&peak, &peak_bits, 4);
    const double mean = n == 0 ? 0 : sum / double(n);
    return {peak, static_cast<float>(std::sqrt(mean))};
}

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
    std::size_t i = 0;
    if (bit_depth == 16) {
        out.resize(n * 2);
        std::uint8_t* p = out.data();
#if defined(__SSE2__)
        // The values are already within 16 bits, so the saturating pack only narrows them.
        for (; i + 8 <= n; i += 8) {
            const __m128i a = scaled4(clamped_unit4(_mm_loadu_ps(s + i)), 32767.0f);
            const __m128i b = scaled4(clamped_unit4(_mm_loadu_ps(s + i + 4)), 32767.0f);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * i), _mm_packs_epi32(a, b));
        }
#endif
        for (; i < n; ++i)
            put_pcm16(p + 2 * i, s[i]);
        return;
    }
    out.resize(n * 3);
    std::uint8_t* p = out.data();
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        store_packed24(p + 3 * i, scaled4(clamped_unit4(_mm_loadu_ps(s + i)), 8388607.0f));
#endif
    for (; i < n; ++i)
        put_pcm24(p + 3 * i, s[i]);
}

} // namespace lumaro
