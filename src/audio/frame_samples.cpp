/*
 * Turns the samples of a decoded buffer into interleaved floats or 16-bit PCM. The public
 * functions look up the buffer's sample type once and run a template for that type, so the inner
 * loops hold no format switch. PCM with an unchanged channel count takes a direct path, partly in
 * vector code. When channels must be dropped or filled, floats and PCM share one generic loop and
 * differ only in how a value is stored. Both paths must give the same PCM for the same samples.
 */
#include "audio/frame_samples.h"

#include "audio/pcm_convert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace lumaro::av {

namespace {

// Copying the bytes avoids reading through a cast pointer, which would need the right alignment
// and type.
template <class T> T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes each sample through `put(index, value as float)`, in interleaved order.
template <class T, class Put>
void interleave(const AVFrame& frame, bool planar, int channels, Put&& put) {
    // The buffer's own channel count sets the distance between packed samples, even when fewer
    // channels are wanted.
    const int frame_channels = frame.ch_layout.nb_channels;
    const int shared = std::min(frame_channels, channels);
    const auto n = static_cast<std::size_t>(frame.nb_samples);
    for (int c = 0; c < shared; ++c) {
        const std::uint8_t* base = planar ? frame.extended_data[c] : frame.extended_data[0];
        // For packed 16-bit stereo the second channel starts at byte 2 and moves on 4 bytes per
        // sample; in a plane of its own it starts at 0 and moves on 2.
        const std::size_t stride = planar ? sizeof(T) : sizeof(T) * frame_channels;
        const std::size_t first = planar ? 0 : sizeof(T) * c;
        for (std::size_t s = 0; s < n; ++s)
            put(s * channels + c, sample_as_float(load<T>(base + first + s * stride)));
    }
    // Every output slot gets a value, so the destination need not be zeroed first: mono asked for
    // as stereo has silence written to slots 1, 3, 5 and so on.
    for (int c = shared; c < channels; ++c)
        for (std::size_t s = 0; s < n; ++s)
            put(s * channels + c, 0.0f);
}

// Calls `convert.template operator()<T>()` with the buffer's sample type; false when no
// allowed decoder produces its format.
template <class Convert> bool with_sample_type(const AVFrame& frame, Convert&& convert) {
    // The packed form of the format is looked up, so a planar format and its packed twin share a
    // case; the callers pass the layout separately.
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame.format))) {
    case AV_SAMPLE_FMT_U8:
        convert.template operator()<std::uint8_t>();
        return true;
    case AV_SAMPLE_FMT_S16:
        convert.template operator()<std::int16_t>();
        return true;
    case AV_SAMPLE_FMT_S32:
        convert.template operator()<std::int32_t>();
        return true;
    case AV_SAMPLE_FMT_FLT:
        convert.template operator()<float>();
        return true;
    case AV_SAMPLE_FMT_DBL:
        convert.template operator()<double>();
        return true;
    default:
        return false;
    }
}

bool is_planar(const AVFrame& frame) {
    return av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) != 0;
}

void store_le16(std::uint8_t* p, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    // Both branches store the low byte first, so the PCM is the same on every host.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &u, sizeof u);
    } else {
        p[0] = static_cast<std::uint8_t>(u);
        p[1] = static_cast<std::uint8_t>(u >> 8);
    }
}

// The types handed to the pcm_convert routines; 8-bit and double samples take the scalar loops.
template <class T>
constexpr bool kHasVectorCode =
    std::is_same_v<T, float> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int16_t>;

// The buffer's own channels in order: packed buffers, single planes and stereo planes in
// vector code, other layouts one plane at a time.
template <class T>
void convert_matching(const AVFrame& frame, bool planar, int channels, std::uint8_t* dst) {
    const auto n = static_cast<std::size_t>(frame.nb_samples);
    const auto ch = static_cast<std::size_t>(channels);
    const auto plane = [&](int c) { return reinterpret_cast<const T*>(frame.extended_data[c]); };
    if constexpr (kHasVectorCode<T>) {
        // Packed samples already lie in output order, so all channels convert as one run of n x ch
        // values. A single plane is the same case with n values.
        if (!planar || ch == 1) {
            samples_to_pcm16(plane(0), n * (planar ? 1 : ch), dst);
            return;
        }
        if (ch == 2) {
            stereo_planes_to_pcm16(plane(0), plane(1), n, dst);
            return;
        }
    }
    const auto pcm = [](const std::uint8_t* p) { return to_pcm16(sample_as_float(load<T>(p))); };
    if (!planar) {
        const std::uint8_t* src = frame.extended_data[0];
        for (std::size_t i = 0; i < n * ch; ++i)
            store_le16(dst + i * 2, pcm(src + i * sizeof(T)));
        return;
    }
    // Reading one plane to its end keeps the reads sequential while the writes jump. With three
    // channels, sample 2 of channel 1 goes to byte (2 * 3 + 1) * 2 = 14.
    for (std::size_t c = 0; c < ch; ++c) {
        const std::uint8_t* src = frame.extended_data[c];
        for (std::size_t s = 0; s < n; ++s)
            store_le16(dst + (s * ch + c) * 2, pcm(src + s * sizeof(T)));
    }
}

} // namespace

bool append_interleaved_f32(const AVFrame& frame, int channels, std::vector<float>& out) {
    // An empty buffer counts as success whatever its format, since the format is not looked at
    // before this point.
    if (frame.nb_samples <= 0 || channels <= 0)
        return true;
    const std::size_t at = out.size();
    const std::size_t count = static_cast<std::size_t>(frame.nb_samples) * channels;
    const bool planar = is_planar(frame);
    return with_sample_type(frame, [&]<class T>() {
        // Growing happens only once the format is known to be supported, so a refused buffer
        // leaves the vector untouched. The data pointer must be taken after the resize, which may
        // move the storage.
        out.resize(at + count);
        float* dst = out.data() + at;
        interleave<T>(frame, planar, channels, [dst](std::size_t i, float v) { dst[i] = v; });
    });
}

bool write_interleaved_pcm16(const AVFrame& frame, int channels, std::uint8_t* dst) {
    if (frame.nb_samples <= 0 || channels <= 0)
        return true;
    const bool planar = is_planar(frame);
    // The direct path needs equal counts, because it neither drops nor fills channels.
    if (frame.ch_layout.nb_channels == channels)
        return with_sample_type(
            frame, [&]<class T>() { convert_matching<T>(frame, planar, channels, dst); });
    return with_sample_type(frame, [&]<class T>() {
        interleave<T>(frame, planar, channels,
                      [dst](std::size_t i, float v) { store_le16(dst + i * 2, to_pcm16(v)); });
    });
}

bool writes_as_pcm16(const AVFrame& frame) {
    // The empty callback leaves just the format lookup, so this answer cannot drift from what the
    // converters accept.
    return with_sample_type(frame, []<class T>() {});
}

} // namespace lumaro::av
