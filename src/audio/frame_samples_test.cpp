#include "audio/frame_samples.h"

#include "audio/av_handles.h"
#include "audio/pcm_convert.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace lumaro::av {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Values around every edge of the conversion, then a ramp long enough for the vector loops
// and their remainders.
std::vector<float> test_values() {
    std::vector<float> v = {1.0f,  -1.0f, 0.5f,    -0.5f,         2.0f,          -3.0f,
                            kInf,  -kInf, -0.0f,   std::nanf(""), 1.0f / 32768,  -1.0f / 32768,
                            0.25f, 0.75f, -0.999f, 1.0f - 1e-7f,  -1.0f + 1e-7f, 1e-30f};
    for (int i = 0; i < 53; ++i)
        v.push_back(-1.2f + 0.047f * static_cast<float>(i));
    return v;
}

template <class T> void put(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Sample `i` of channel `c` stored in `format`, as near to `x` as the format holds.
void store_sample(AVSampleFormat packed, std::uint8_t* p, float x) {
    const float c = std::isnan(x) ? 0.0f : std::fmax(-1.0f, std::fmin(x, 1.0f));
    switch (packed) {
    case AV_SAMPLE_FMT_U8:
        put<std::uint8_t>(p, static_cast<std::uint8_t>(std::lround(c * 127.0f) + 128));
        break;
    case AV_SAMPLE_FMT_S16:
        put<std::int16_t>(p, static_cast<std::int16_t>(std::lround(c * 32767.0f)));
        break;
    case AV_SAMPLE_FMT_S32:
        put<std::int32_t>(p, static_cast<std::int32_t>(std::llround(c * 2147483520.0)));
        break;
    case AV_SAMPLE_FMT_FLT:
        put<float>(p, x);
        break;
    case AV_SAMPLE_FMT_DBL:
        put<double>(p, static_cast<double>(x));
        break;
    default:
        FAIL() << "no such test format";
    }
}

// A buffer of `samples` frames in `format`, its samples not yet set.
Frame blank_frame(AVSampleFormat format, int channels, std::size_t samples) {
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->nb_samples = static_cast<int>(samples);
    frame->sample_rate = 44100;
    av_channel_layout_default(&frame->ch_layout, channels);
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

Frame make_frame(AVSampleFormat format, int channels, const std::vector<float>& values) {
    Frame frame = blank_frame(format, channels, values.size());
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int bytes = av_get_bytes_per_sample(format);
    for (int c = 0; c < channels; ++c) {
        for (std::size_t s = 0; s < values.size(); ++s) {
            // Each channel its own values, so that a swapped or misplaced channel shows.
            const float x = c == 0 ? values[s] : values[(s * 7 + c) % values.size()] * 0.9f;
            std::uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
            const std::size_t at = planar ? s : s * channels + c;
            store_sample(packed, base + at * bytes, x);
        }
    }
    return frame;
}

// What write_interleaved_pcm16 makes of the buffer equals the floats of append_interleaved_f32
// made into 16-bit PCM one by one.
void expect_pcm16_of_floats(const AVFrame& frame, int channels) {
    std::vector<float> floats;
    ASSERT_TRUE(append_interleaved_f32(frame, channels, floats));
    Bytes pcm(floats.size() * 2, 0xEE);
    ASSERT_TRUE(write_interleaved_pcm16(frame, channels, pcm.data()));
    EXPECT_EQ(pcm, f32_to_pcm16(floats));
}

TEST(WriteInterleavedPcm16, EqualsTheFloatsMadeInto16Bit) {
    const AVSampleFormat formats[] = {
        AV_SAMPLE_FMT_U8,  AV_SAMPLE_FMT_U8P,  AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P,
        AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP,
        AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_DBLP,
    };
    // The buffer's own channel count and the one asked for: equal, fewer and more.
    const std::pair<int, int> layouts[] = {{1, 1}, {2, 2}, {3, 3}, {6, 6}, {2, 1}, {1, 2}, {3, 2}};
    const std::vector<float> values = test_values();
    for (const AVSampleFormat format : formats) {
        for (const auto& [has, wanted] : layouts) {
            SCOPED_TRACE(std::string(av_get_sample_fmt_name(format)) + " " + std::to_string(has) +
                         " -> " + std::to_string(wanted) + " channels");
            expect_pcm16_of_floats(*make_frame(format, has, values), wanted);
        }
    }
}

// A buffer of integer samples given whole: channel c holds `values` turned by c places, so a
// swapped channel shows.
template <class T>
Frame integer_frame(AVSampleFormat format, int channels, const std::vector<T>& values) {
    Frame frame = blank_frame(format, channels, values.size());
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    for (int c = 0; c < channels; ++c) {
        for (std::size_t s = 0; s < values.size(); ++s) {
            const T v = values[(s + c) % values.size()];
            T* base =
                reinterpret_cast<T*>(planar ? frame->extended_data[c] : frame->extended_data[0]);
            base[planar ? s : s * channels + c] = v;
        }
    }
    return frame;
}

// Every 16-bit value, and 32-bit values at the ends, around the points where the float of an
// integer rounds and over the whole range, in lengths that leave a remainder after the
// vector loops.
TEST(WriteInterleavedPcm16, EveryIntegerSampleGivesWhatItsFloatGives) {
    std::vector<std::int16_t> all16;
    for (int v = -32768; v <= 32767; ++v)
        all16.push_back(static_cast<std::int16_t>(v));
    all16.push_back(32767); // an odd length
    std::vector<std::int32_t> some32 = {std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max(), -1, 0, 1};
    for (std::int64_t v = -2147483648LL; v <= 2147483647LL; v += 65537 * 3)
        for (const int d : {-129, -128, -1, 0, 1, 127, 128})
            some32.push_back(static_cast<std::int32_t>(
                std::clamp<std::int64_t>(v + d, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max())));
    some32.resize(some32.size() / 8 * 8 + 5);
    for (const int channels : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        for (const AVSampleFormat format : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P})
            expect_pcm16_of_floats(*integer_frame(format, channels, all16), channels);
        for (const AVSampleFormat format : {AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P})
            expect_pcm16_of_floats(*integer_frame(format, channels, some32), channels);
    }
}

TEST(WriteInterleavedPcm16, FloatEdgesGiveTheirFixedValues) {
    const std::vector<float> in = {std::nanf(""), kInf, -kInf, 1.0f, -1.0f, 0.5f, -0.5f, -0.0f};
    const std::int16_t expected[] = {0, 32767, -32768, 32767, -32768, 16383, -16384, 0};
    const Frame frame = make_frame(AV_SAMPLE_FMT_FLT, 1, in);
    Bytes pcm(in.size() * 2);
    ASSERT_TRUE(write_interleaved_pcm16(*frame, 1, pcm.data()));
    for (std::size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8), expected[i]) << i;
}

} // namespace
} // namespace lumaro::av
