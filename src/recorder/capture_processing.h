#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumaro {

// A block below this peak is silent; at or above the clip level it clips.
inline constexpr float kSilencePeak = 0.000001f;
inline constexpr float kClipPeak = 0.999f;

struct BlockLevels {
    float peak = 0; // largest absolute sample; NaN never raises it
    float rms = 0;  // over all samples of all channels
};

BlockLevels measure_block(std::span<const float> samples);

// One float sample as signed PCM, clamped and truncated toward zero; NaN gives 0.
std::int16_t to_pcm16(float sample);
std::int32_t to_pcm24(float sample);

// Replaces `out` with the block as little-endian PCM of 2 bytes (16) or 3 bytes (else).
void convert_block(std::span<const float> samples, std::uint16_t bit_depth,
                   std::vector<std::uint8_t>& out);

} // namespace lumaro
