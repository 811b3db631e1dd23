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

} // namespace lumaro::av
