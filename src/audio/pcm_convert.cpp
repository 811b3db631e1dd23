/*
 * Turns decoded samples into little-endian 16-bit PCM, eight at a time where SSE2 is available and
 * one at a time otherwise. Both paths go through float and one clamp-and-scale rule, so the bytes
 * don't depend on which path took a sample; even 16-bit input is rescaled, and 16384 comes out as
 * 16383. The two templates write into a buffer the caller has sized at 2 bytes per sample, while
 * the span functions size their own output.
 */
#include "audio/pcm_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumaro {

namespace {

void store_pcm16(std::uint8_t* p, float x) {
    // Unsigned, so that the split works on the bit pattern: -2 is 0xFFFE and is stored as FE FF.
    const auto v = static_cast<std::uint16_t>(to_pcm16(x));
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

#if defined(__SSE2__)
// to_pcm16 on four samples: the same clamp, NaN to zero, scale by sign and truncation.
__m128i to_pcm16_x4(__m128 x) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    // A NaN lane leaves the clamp as -1, because max then returns its second operand; comparing x
    // with itself clears that lane to zero.
    const __m128 c = _mm_and_ps(clamped, _mm_cmpord_ps(x, x));
    const __m128 negative = _mm_cmplt_ps(c, _mm_setzero_ps());
    const __m128 scale = _mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(32768.0f)),
                                   _mm_andnot_ps(negative, _mm_set1_ps(32767.0f)));
    return _mm_cvttps_epi32(_mm_mul_ps(c, scale));
}

// sample_as_float on four samples: the same conversion and the same scale, so every value is
// the one the scalar code makes.
__m128 four_as_float(const float* p) {
    return _mm_loadu_ps(p);
}
__m128 four_as_float(const std::int32_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(1.0f / 2147483648.0f));
}
__m128 four_as_float(const std::int16_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    // Doubling each sample puts it in the upper half of a 32-bit lane, and the arithmetic shift
    // brings it down with its sign: 0x8000 becomes 0x80008000, then -32768.
    const __m128i widened = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    return _mm_mul_ps(_mm_cvtepi32_ps(widened), _mm_set1_ps(1.0f / 32768.0f));
}

// Eight samples as eight 16-bit values; the packing never saturates, every value is in range.
template <class T> __m128i eight_as_pcm16(const T* p) {
    return _mm_packs_epi32(to_pcm16_x4(four_as_float(p)), to_pcm16_x4(four_as_float(p + 4)));
}
#endif

} // namespace

template <class T> void samples_to_pcm16(const T* src, std::size_t count, std::uint8_t* dst) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 2), eight_as_pcm16(src + i));
#endif
    // Takes the remainder: of 19 samples, 16 go in two vector rounds and 3 here.
    for (; i < count; ++i)
        store_pcm16(dst + i * 2, sample_as_float(src[i]));
}

template <class T>
void stereo_planes_to_pcm16(const T* left, const T* right, std::size_t frames, std::uint8_t* dst) {
    std::size_t s = 0;
#if defined(__SSE2__)
    for (; s + 8 <= frames; s += 8) {
        const __m128i l = eight_as_pcm16(left + s);
        const __m128i r = eight_as_pcm16(right + s);
        auto* out = reinterpret_cast<__m128i*>(dst + s * 4);
        // Eight frames fill 32 bytes: the low halves give l0 r0 to l3 r3, the high halves l4 r4 to
        // l7 r7.
        _mm_storeu_si128(out, _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(l, r));
    }
#endif
    for (; s < frames; ++s) {
        store_pcm16(dst + s * 4, sample_as_float(left[s]));
        store_pcm16(dst + s * 4 + 2, sample_as_float(right[s]));
    }
}

// The template bodies are visible only here, so callers can link just these three sample types.
template void samples_to_pcm16(const float*, std::size_t, std::uint8_t*);
template void samples_to_pcm16(const std::int32_t*, std::size_t, std::uint8_t*);
template void samples_to_pcm16(const std::int16_t*, std::size_t, std::uint8_t*);
template void stereo_planes_to_pcm16(const float*, const float*, std::size_t, std::uint8_t*);
template void stereo_planes_to_pcm16(const std::int32_t*, const std::int32_t*, std::size_t,
                                     std::uint8_t*);
template void stereo_planes_to_pcm16(const std::int16_t*, const std::int16_t*, std::size_t,
                                     std::uint8_t*);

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
