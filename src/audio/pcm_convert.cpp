#include "audio/pcm_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumaro {

namespace {

void store_pcm16(std::uint8_t* p, float x) {
    const auto v = static_cast<std::uint16_t>(to_pcm16(x));
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

#if defined(__SSE2__)
// to_pcm16 on four samples: the same clamp, NaN to zero, scale by sign and truncation.
__m128i to_pcm16_x4(__m128 x) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    const __m128 c = _mm_and_ps(clamped, _mm_cmpord_ps(x, x));
    const __m128 negative = _mm_cmplt_ps(c, _mm_setzero_ps());
    const __m128 scale = _mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(32768.0f)),
                                   _mm_andnot_ps(negative, _mm_set1_ps(32767.0f)));
    return _mm_cvttps_epi32(_mm_mul_ps(c, scale));
}
#endif

} // namespace

void stereo_planes_to_pcm16(const float* left, const float* right, std::size_t frames,
                            std::uint8_t* dst) {
    std::size_t s = 0;
#if defined(__SSE2__)
    // Eight frames at a time; the packing never saturates, every value is in range already.
    for (; s + 8 <= frames; s += 8) {
        const __m128i l = _mm_packs_epi32(to_pcm16_x4(_mm_loadu_ps(left + s)),
                                          to_pcm16_x4(_mm_loadu_ps(left + s + 4)));
        const __m128i r = _mm_packs_epi32(to_pcm16_x4(_mm_loadu_ps(right + s)),
                                          to_pcm16_x4(_mm_loadu_ps(right + s + 4)));
        auto* out = reinterpret_cast<__m128i*>(dst + s * 4);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(l, r));
    }
#endif
    for (; s < frames; ++s) {
        store_pcm16(dst + s * 4, left[s]);
        store_pcm16(dst + s * 4 + 2, right[s]);
    }
}

void append_pcm16(std::span<const float> samples, Bytes& out) {
    const std::size_t at = out.size();
    out.resize(at + samples.size() * 2);
    std::uint8_t* p = out.data() + at;
    for (const float x : samples) {
        store_pcm16(p, x);
        p += 2;
    }
}

Bytes f32_to_pcm16(std::span<const float> samples) {
    Bytes out;
    append_pcm16(samples, out);
    return out;
}

} // namespace lumaro
