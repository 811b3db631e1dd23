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

// Two float planes as interleaved 16-bit little-endian PCM, left then right, each sample made
// by to_pcm16: the shape of most decoded buffers.
void stereo_planes_to_pcm16(const float* left, const float* right, std::size_t frames,
                            std::uint8_t* dst);

// 16-bit little-endian PCM, 2 bytes per sample, each made by to_pcm16.
Bytes f32_to_pcm16(std::span<const float> samples);
// The same bytes appended to `out`.
void append_pcm16(std::span<const float> samples, Bytes& out);

} // namespace lumaro
