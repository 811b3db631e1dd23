#pragma once

#include "support/command.h"

#include <span>

namespace lumaro {

// 16-bit little-endian PCM, 2 bytes per sample: clamped to [-1, 1], negative values scaled
// by 32768 and the others by 32767, then truncated toward zero; NaN gives 0.
Bytes f32_to_pcm16(std::span<const float> samples);
// The same bytes appended to `out`.
void append_pcm16(std::span<const float> samples, Bytes& out);

} // namespace lumaro
