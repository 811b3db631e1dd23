#include "audio/frame_samples.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cstring>

namespace lumaro::av {

namespace {

template <class T> float to_float(T v);
template <> float to_float(std::uint8_t v) {
    return static_cast<float>(static_cast<int>(v) - 128) * (1.0f / 128.0f);
}
template <> float to_float(std::int16_t v) {
    return static_cast<float>(v) * (1.0f / 32768.0f);
}
template <> float to_float(std::int32_t v) {
    return static_cast<float>(v) * (1.0f / 2147483648.0f);
}
template <> float to_float(float v) {
    return v;
}
template <> float to_float(double v) {
    return static_cast<float>(v);
}

template <class T> T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void interleave(const AVFrame& frame, bool planar, int channels, float* out) {
    const int frame_channels = frame.ch_layout.nb_channels;
    const int shared = std::min(frame_channels, channels);
    const auto n = static_cast<std::size_t>(frame.nb_samples);
    for (int c = 0; c < shared; ++c) {
        const std::uint8_t* base = planar ? frame.extended_data[c] : frame.extended_data[0];
        const std::size_t stride = planar ? sizeof(T) : sizeof(T) * frame_channels;
        const std::size_t first = planar ? 0 : sizeof(T) * c;
        float* dst = out + c;
        for (std::size_t s = 0; s < n; ++s)
            dst[s * channels] = to_float(load<T>(base + first + s * stride));
    }
    for (int c = shared; c < channels; ++c)
        for (std::size_t s = 0; s < n; ++s)
            out[s * channels + c] = 0.0f;
}

} // namespace

bool append_interleaved_f32(const AVFrame& frame, int channels, std::vector<float>& out) {
    if (frame.nb_samples <= 0 || channels <= 0)
        return true;
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const std::size_t at = out.size();
    const std::size_t count = static_cast<std::size_t>(frame.nb_samples) * channels;
    void (*convert)(const AVFrame&, bool, int, float*) = nullptr;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
        convert = interleave<std::uint8_t>;
        break;
    case AV_SAMPLE_FMT_S16:
        convert = interleave<std::int16_t>;
        break;
    case AV_SAMPLE_FMT_S32:
        convert = interleave<std::int32_t>;
        break;
    case AV_SAMPLE_FMT_FLT:
        convert = interleave<float>;
        break;
    case AV_SAMPLE_FMT_DBL:
        convert = interleave<double>;
        break;
    default:
        return false;
    }
    out.resize(at + count);
    convert(frame, planar, channels, out.data() + at);
    return true;
}

} // namespace lumaro::av
