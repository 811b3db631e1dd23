#include "audio/audio_decode.h"

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small output limit keeps inputs that expand a thousandfold (constant FLAC frames)
    // inside the fuzzer's memory limit; the limit's own path is exercised that way too.
    const lumaro::DecodeLimits limits{.max_input_bytes = 1 << 20, .max_samples = 1 << 22};
    auto decoded = lumaro::decode_to_f32(lumaro::Bytes(data, data + size), limits);
    if (decoded.ok() && decoded->samples.size() != decoded->frames * decoded->channels)
        __builtin_trap();
    return 0;
}
