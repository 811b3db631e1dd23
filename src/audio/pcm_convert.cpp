#include "audio/pcm_convert.h"

namespace lumaro {

void append_pcm16(std::span<const float> samples, Bytes& out) {
    const std::size_t at = out.size();
    out.resize(at + samples.size() * 2);
    std::uint8_t* p = out.data() + at;
    for (const float x : samples) {
        const auto v = static_cast<std::uint16_t>(to_pcm16(x));
        *p++ = static_cast<std::uint8_t>(v);
        *p++ = static_cast<std::uint8_t>(v >> 8);
    }
}

Bytes f32_to_pcm16(std::span<const float> samples) {
    Bytes out;
    append_pcm16(samples, out);
    return out;
}

} // namespace lumaro
