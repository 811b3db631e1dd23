#include "recorder/capture_kernels.h"

#if defined(__x86_64__)

#include <cstring>
#include <immintrin.h>
#include <vector>

namespace lumaro {

namespace {

// The steps of the one-sample conversion: a NaN becomes 0, then the clamp to [-1, 1]
// (maxps and minps give their second operand for a NaN, which no longer occurs); negative
// values scale by one more; the product is truncated toward zero.

__m128 clamped_unit(__m128 x) {
    const __m128 c = _mm_and_ps(x, _mm_cmpeq_ps(x, x));
    return _mm_min_ps(_mm_max_ps(c, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
}

__m128i scaled(__m128 c, float positive_scale) {
    const __m128 negative = _mm_cmplt_ps(c, _mm_setzero_ps());
    const __m128 scale =
        _mm_add_ps(_mm_set1_ps(positive_scale), _mm_and_ps(negative, _mm_set1_ps(1.0f)));
    return _mm_cvttps_epi32(_mm_mul_ps(c, scale));
}

float largest_lane(__m128 v) {
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    float out = 0;
    for (const float lane : lanes)
        out = lane > out ? lane : out;
    return out;
}

PartialLevels levels_sse2(const float* p, std::size_t n) {
    // maxps keeps its second operand when the first is NaN, so a NaN never raises the peak.
    // Four running sums keep the additions off one long dependency chain.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peak = _mm_setzero_ps();
    __m128d sums[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128 a = _mm_loadu_ps(p + i);
        const __m128 b = _mm_loadu_ps(p + i + 4);
        peak = _mm_max_ps(_mm_and_ps(a, magnitude), peak);
        peak = _mm_max_ps(_mm_and_ps(b, magnitude), peak);
        const __m128d a0 = _mm_cvtps_pd(a);
        const __m128d a1 = _mm_cvtps_pd(_mm_movehl_ps(a, a));
        const __m128d b0 = _mm_cvtps_pd(b);
        const __m128d b1 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
        sums[0] = _mm_add_pd(sums[0], _mm_mul_pd(a0, a0));
        sums[1] = _mm_add_pd(sums[1], _mm_mul_pd(a1, a1));
        sums[2] = _mm_add_pd(sums[2], _mm_mul_pd(b0, b0));
        sums[3] = _mm_add_pd(sums[3], _mm_mul_pd(b1, b1));
    }
    double parts[2];
    _mm_storeu_pd(parts, _mm_add_pd(_mm_add_pd(sums[0], sums[1]), _mm_add_pd(sums[2], sums[3])));
    return {i, largest_lane(peak), parts[0] + parts[1]};
}

std::size_t pcm16_sse2(const float* s, std::size_t n, std::uint8_t* out) {
    // The values are already within 16 bits, so the saturating pack only narrows them.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = scaled(clamped_unit(_mm_loadu_ps(s + i)), 32767.0f);
        const __m128i b = scaled(clamped_unit(_mm_loadu_ps(s + i + 4)), 32767.0f);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(a, b));
    }
    return i;
}

std::size_t pcm24_sse2(const float* s, std::size_t n, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i v = scaled(clamped_unit(_mm_loadu_ps(s + i)), 8388607.0f);
        // Within each 64-bit half the two values close up to 6 bytes; then the upper half
        // moves down against the lower one.
        const __m128i low = _mm_and_si128(v, _mm_set1_epi64x(0xFFFFFF));
        const __m128i high = _mm_and_si128(_mm_srli_epi64(v, 8), _mm_set1_epi64x(0xFFFFFF000000));
        const __m128i halves = _mm_or_si128(low, high);
        const __m128i packed =
            _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * i), packed);
        const auto last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
        std::memcpy(out + 3 * i + 8, &last, 4);
    }
    return i;
}

#define LUMARO_AVX2 __attribute__((target("avx2")))

LUMARO_AVX2 __m256 clamped_unit8(__m256 x) {
    const __m256 c = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_EQ_OQ));
    return _mm256_min_ps(_mm256_max_ps(c, _mm256_set1_ps(-1.0f)), _mm256_set1_ps(1.0f));
}

LUMARO_AVX2 __m256i scaled8(__m256 c, float positive_scale) {
    const __m256 negative = _mm256_cmp_ps(c, _mm256_setzero_ps(), _CMP_LT_OQ);
    const __m256 scale = _mm256_add_ps(_mm256_set1_ps(positive_scale),
                                       _mm256_and_ps(negative, _mm256_set1_ps(1.0f)));
    return _mm256_cvttps_epi32(_mm256_mul_ps(c, scale));
}

LUMARO_AVX2 PartialLevels levels_avx2(const float* p, std::size_t n) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 peak = _mm256_setzero_ps();
    __m256d sums[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(),
                       _mm256_setzero_pd()};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 a = _mm256_loadu_ps(p + i);
        const __m256 b = _mm256_loadu_ps(p + i + 8);
        peak = _mm256_max_ps(_mm256_and_ps(a, magnitude), peak);
        peak = _mm256_max_ps(_mm256_and_ps(b, magnitude), peak);
        const __m256d a0 = _mm256_cvtps_pd(_mm256_castps256_ps128(a));
        const __m256d a1 = _mm256_cvtps_pd(_mm256_extractf128_ps(a, 1));
        const __m256d b0 = _mm256_cvtps_pd(_mm256_castps256_ps128(b));
        const __m256d b1 = _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1));
        sums[0] = _mm256_add_pd(sums[0], _mm256_mul_pd(a0, a0));
        sums[1] = _mm256_add_pd(sums[1], _mm256_mul_pd(a1, a1));
        sums[2] = _mm256_add_pd(sums[2], _mm256_mul_pd(b0, b0));
        sums[3] = _mm256_add_pd(sums[3], _mm256_mul_pd(b1, b1));
    }
    const __m256d sum =
        _mm256_add_pd(_mm256_add_pd(sums[0], sums[1]), _mm256_add_pd(sums[2], sums[3]));
    double parts[4];
    _mm256_storeu_pd(parts, sum);
    const __m128 peak4 = _mm_max_ps(_mm256_castps256_ps128(peak), _mm256_extractf128_ps(peak, 1));
    return {i, largest_lane(peak4), (parts[0] + parts[1]) + (parts[2] + parts[3])};
}

LUMARO_AVX2 std::size_t pcm16_avx2(const float* s, std::size_t n, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = scaled8(clamped_unit8(_mm256_loadu_ps(s + i)), 32767.0f);
        const __m256i b = scaled8(clamped_unit8(_mm256_loadu_ps(s + i + 8)), 32767.0f);
        // The pack works within each 128-bit half; the quarter swap puts the samples back
        // in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
    }
    return i;
}

LUMARO_AVX2 std::size_t pcm24_avx2(const float* s, std::size_t n, std::uint8_t* out) {
    // Within each 128-bit half the three low bytes of each value close up to 12 bytes; the
    // two halves' 24 bytes are then gathered into the low end.
    const __m256i close_up =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                         8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = scaled8(clamped_unit8(_mm256_loadu_ps(s + i)), 8388607.0f);
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, close_up), gather);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * i + 16),
                         _mm256_extracti128_si256(packed, 1));
    }
    return i;
}

#undef LUMARO_AVX2

std::vector<SampleKernels> kernels_of_this_processor() {
    std::vector<SampleKernels> out;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        out.push_back({"avx2", levels_avx2, pcm16_avx2, pcm24_avx2});
    out.push_back({"sse2", levels_sse2, pcm16_sse2, pcm24_sse2});
    return out;
}

} // namespace

std::span<const SampleKernels> supported_kernels() {
    static const std::vector<SampleKernels> kernels = kernels_of_this_processor();
    return kernels;
}

} // namespace lumaro

#else

namespace lumaro {

std::span<const SampleKernels> supported_kernels() {
    return {};
}

} // namespace lumaro

#endif
