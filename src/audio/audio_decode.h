#pragma once

#include "audio/pcm_sink.h"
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

// What a decode to 16-bit PCM found, beside the PCM itself.
struct PcmFormat {
    std::uint64_t frames = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::string source_format;
};

// The same decode as 16-bit PCM (what f32_to_pcm16 makes of the floats), held whole.
struct DecodedPcm16 : PcmFormat {
    Bytes pcm;
};

// Decodes the first audio track of a file held in memory. Only the WAV, FLAC, Ogg,
// Matroska/WebM, MP4/M4A and ADTS readers and the PCM, ADPCM (IMA, Microsoft), FLAC,
// Vorbis and AAC decoders are used; anything else fails with one of the fixed texts.
Result<DecodedAudio> decode_to_f32(Bytes data, const DecodeLimits& limits = {});
Result<DecodedPcm16> decode_to_pcm16(Bytes data, const DecodeLimits& limits = {});
// The same PCM handed to `sink` buffer by buffer as it is decoded, so that neither the floats
// nor the PCM of the whole file are ever held; a failure of the sink ends the decode with its
// text.
Result<PcmFormat> decode_pcm16_to(Bytes data, PcmSink& sink, const DecodeLimits& limits = {});

} // namespace lumaro
