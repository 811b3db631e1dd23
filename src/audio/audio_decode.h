#pragma once

#include "support/command.h"
#include "support/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumaro {

// A whole decoded file: interleaved float samples, nominally in [-1, 1].
struct DecodedAudio {
    std::vector<float> samples;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::string source_format; // names the decoded track's codec
};

// What one decode may take in and give out. The sample limit keeps the 16-bit PCM of the
// result below 4 GiB, so that a WAV header can describe it without saturating.
struct DecodeLimits {
    std::size_t max_input_bytes = std::size_t{1} << 30;
    std::size_t max_samples = (std::size_t{1} << 31) - 64;
};

// The same decode as 16-bit PCM (what f32_to_pcm16 makes of the floats), converted buffer
// by buffer so that the whole float result is never held.
struct DecodedPcm16 {
    Bytes pcm;
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::string source_format;
};

// Decodes the first audio track of a file held in memory. Only the WAV, FLAC, Ogg,
// Matroska/WebM, MP4/M4A and ADTS readers and the PCM, ADPCM (IMA, Microsoft), FLAC,
// Vorbis and AAC decoders are used; anything else fails with one of the fixed texts.
Result<DecodedAudio> decode_to_f32(Bytes data, const DecodeLimits& limits = {});
Result<DecodedPcm16> decode_to_pcm16(Bytes data, const DecodeLimits& limits = {});

} // namespace lumaro
