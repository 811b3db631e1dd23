#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;

namespace lumaro::av {

// Appends a decoded buffer's samples to `out` as interleaved floats with exactly `channels`
// channels: integer formats scaled by 1/2^(bits-1) (unsigned ones centred first), floats
// taken over, doubles narrowed. Channels the buffer lacks read 0; extra ones are dropped.
// Returns false, appending nothing, for a sample format no allowed decoder produces.
bool append_interleaved_f32(const AVFrame& frame, int channels, std::vector<float>& out);
// The same samples as 16-bit little-endian PCM (each float made by to_pcm16) in one pass,
// written to `out`, which holds nb_samples x channels x 2 bytes.
bool write_interleaved_pcm16(const AVFrame& frame, int channels, std::uint8_t* out);
// Whether the buffer's sample format is one the two functions above take.
bool writes_as_pcm16(const AVFrame& frame);

} // namespace lumaro::av
