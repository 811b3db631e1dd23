#include "recorder/capture_processing.h"

#include <algorithm>
#include <cmath>

namespace lumaro {

BlockLevels measure_block(std::span<const float> samples) {
    float peak = 0;
    double sum = 0;
    for (const float s : samples) {
        const float a = std::fabs(s);
        if (a > peak)
            peak = a;
        sum += double(s) * double(s);
    }
    const double mean = samples.empty() ? 0 : sum / double(samples.size());
    return {peak, static_cast<float>(std::sqrt(mean))};
}

std::int16_t to_pcm16(float sample) {
    if (std::isnan(sample))
        return 0;
    const float c = std::clamp(sample, -1.0f, 1.0f);
    const float scaled = c < 0 ? c * 32768.0f : c * 32767.0f;
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

std::int32_t to_pcm24(float sample) {
    if (std::isnan(sample))
        return 0;
    const float c = std::clamp(sample, -1.0f, 1.0f);
    return static_cast<std::int32_t>(c < 0 ? c * 8388608.0f : c * 8388607.0f);
}

void convert_block(std::span<const float> samples, std::uint16_t bit_depth,
                   std::vector<std::uint8_t>& out) {
    if (bit_depth == 16) {
        out.resize(samples.size() * 2);
        std::uint8_t* p = out.data();
        for (const float s : samples) {
            const auto v = static_cast<std::uint16_t>(to_pcm16(s));
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
            p += 2;
        }
        return;
    }
    out.resize(samples.size() * 3);
    std::uint8_t* p = out.data();
    for (const float s : samples) {
        const auto v = static_cast<std::uint32_t>(to_pcm24(s));
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v >> 16);
        p += 3;
    }
}

} // namespace lumaro
