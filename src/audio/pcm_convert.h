#pragma once

#include "support/command.h"

#include <cstdint>
#include <span>

namespace lumaro {

// One sample as 16-bit PCM: clamped to [-1, 1], negative values scaled by 32768 and the
// others by 32767, then truncated toward zero; NaN gives 0.
inline std::int16_t to_pcm16(float x) {
    // Written without branches so that loops over samples become vector code.
    float c = x < -1.0f ? -1.0f : x;
    c = c > 1.0f ? 1.0f : c;
    c = x == x ? c : 0.0f;
    const float v = c < 0.0f ? c * 32768.0f : c * 32767.0f;
    return static_cast<std::int16_t>(static_cast<int>(v));
}

// A decoded sample as a float: integers scaled by 1/2^(bits-1) (unsigned ones centred first),
// floats taken over, doubles narrowed.
inline float sample_as_float(std::uint8_t v) {
    return static_cast<float>(static_cast<int>(v) - 128) * (1.0f / 128.0f);
}
inline float sample_as_float(std::int16_t v) {
    return static_cast<float>(v) * (1.0f / 32768.0f);
}
inline float sample_as_float(std::int32_t v) {
    return static_cast<float>(v) * (1.0f / 2147483648.0f);
}
inline float sample_as_float(float v) {
    return v;
}
inline float sample_as_float(double v) {
    return static_cast<float>(v);
}

// Decoded samples of the types below (16- and 32-bit integers, floats) as 16-bit
// little-endian PCM, each made by to_pcm16(sample_as_float(x)), in vector code: the shapes of
// nearly every decoded buffer.
// `count` samples in a row: a packed buffer, or one plane.
template <class T> void samples_to_pcm16(const T* src, std::size_t count, std::uint8_t* dst);
// Two planes interleaved, left then right.
template <class T>
void stereo_planes_to_pcm16(const T* left, const T* right, std::size_t frames, std::uint8_t* dst);

// 16-bit little-endian PCM, 2 bytes per sample, each made by to_pcm16.
Bytes f32_to_pcm16(std::span<const float> samples);
// The same bytes appended to `out`.
void append_pcm16(std::span<const float> samples, Bytes& out);

} // namespace lumaro
