#include "audio/audio_decode.h"

#include "audio/audio_fixtures.h"
#include "audio/pcm_convert.h"
#include "audio/wav_header.h"
#include "platform/run_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <span>

extern "C" {
#include <libavutil/mem.h>
}

namespace lumaro {
namespace {

using testing::fixture_bytes;

const std::string kNoReader =
    "无法识别音频格式: unsupported feature: core (probe): no suitable format reader found";
const std::string kNoDecoder =
    "初始化解码器失败: unsupported feature: core (codec):unsupported codec";
const std::string kNothingDecoded = "解码结果为空：不支持的音频格式或文件损坏";

Bytes random_bytes(std::size_t n) {
    std::mt19937 gen(4242);
    Bytes out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(gen());
    return out;
}

// An ID3v2.3 tag of `body` zero bytes (all padding).
Bytes id3_tag(std::size_t body) {
    Bytes tag = {'I', 'D', '3', 3, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>((body >> shift) & 0x7F));
    tag.resize(tag.size() + body, 0);
    return tag;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes first_half(Bytes b) {
    b.resize(b.size() / 2);
    return b;
}

// Where the frames of a FLAC file begin, behind its metadata blocks.
std::size_t flac_frames_start(const Bytes& b) {
    std::size_t at = 4;
    bool last = false;
    while (!last && at + 4 <= b.size()) {
        last = (b[at] & 0x80) != 0;
        at += 4 + (std::size_t(b[at + 1]) << 16 | std::size_t(b[at + 2]) << 8 | b[at + 3]);
    }
    return at;
}

// The frames of a FLAC file garbled, its metadata blocks left intact.
Bytes garbled_flac_frames(Bytes b) {
    for (std::size_t i = flac_frames_start(b); i < b.size(); ++i)
        b[i] ^= 0x5A;
    return b;
}

// A WAV whose tag chunk claims 1.8 GB; the demuxer must not allocate what the header says.
Bytes huge_tag_wav() {
    const auto h = wav_header_bytes(8000, 1, 16, 0);
    Bytes out(h.begin(), h.begin() + 36); // RIFF, WAVE and the fmt chunk
    const auto chunk = [&](std::string_view id, std::uint32_t size) {
        for (const char c : id)
            out.push_back(static_cast<std::uint8_t>(c));
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    };
    chunk("LIST", 0x7FFFFFF0u);
    out.insert(out.end(), {'I', 'N', 'F', 'O'});
    chunk("ISFT", 0x70000000u);
    out.resize(out.size() + 64, 'x');
    return out;
}

Bytes empty_data_wav() {
    const auto h = wav_header_bytes(8000, 1, 16, 0);
    return Bytes(h.begin(), h.end());
}

struct DecodeCase {
    const char* name;
    Bytes data;
    const char* error; // nullptr: decodes
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t min_frames = 0, max_frames = 0;
    const char* codec = "";
};

std::vector<DecodeCase> decode_cases() {
    // Lossless sources keep their 44,100 frames; lossy ones add the encoder's priming and
    // padding, which is not trimmed.
    constexpr std::uint64_t exact = 44100, lossy_max = 44100 + 4096;
    testing::make_fixtures({"tone.wav", "s24.wav", "f32.wav", "u8.wav", "ima.wav", "msadpcm.wav",
                            "tone.flac", "tone.ogg", "tone.webm", "flac.mka", "tone.m4a",
                            "tone.aac", "video-first.mp4", "tone.mp3", "tone.aiff", "tone.opus",
                            "alac.m4a", "video-only.mp4"});
    return {
        {"16-bit WAV", fixture_bytes("tone.wav"), nullptr, 44100, 2, exact, exact, "pcm_s16le"},
        {"24-bit WAV", fixture_bytes("s24.wav"), nullptr, 44100, 2, exact, exact, "pcm_s24le"},
        {"float WAV", fixture_bytes("f32.wav"), nullptr, 44100, 2, exact, exact, "pcm_f32le"},
        {"8-bit WAV", fixture_bytes("u8.wav"), nullptr, 44100, 2, exact, exact, "pcm_u8"},
        {"IMA ADPCM WAV", fixture_bytes("ima.wav"), nullptr, 44100, 2, exact, lossy_max,
         "adpcm_ima_wav"},
        {"MS ADPCM WAV", fixture_bytes("msadpcm.wav"), nullptr, 44100, 2, exact, lossy_max,
         "adpcm_ms"},
        {"FLAC", fixture_bytes("tone.flac"), nullptr, 44100, 2, exact, exact, "flac"},
        {"FLAC behind an ID3v2 tag", concat(id3_tag(3000), fixture_bytes("tone.flac")), nullptr,
         44100, 2, exact, exact, "flac"},
        {"Ogg Vorbis", fixture_bytes("tone.ogg"), nullptr, 44100, 2, exact, lossy_max, "vorbis"},
        {"WebM Vorbis", fixture_bytes("tone.webm"), nullptr, 44100, 2, exact, lossy_max, "vorbis"},
        {"Matroska FLAC", fixture_bytes("flac.mka"), nullptr, 44100, 2, exact, exact, "flac"},
        {"M4A AAC", fixture_bytes("tone.m4a"), nullptr, 44100, 2, exact, lossy_max, "aac"},
        {"ADTS AAC", fixture_bytes("tone.aac"), nullptr, 44100, 2, exact, lossy_max, "aac"},
        {"MP4 with the video track first", fixture_bytes("video-first.mp4"), nullptr, 44100, 2,
         exact, lossy_max, "aac"},
        {"FLAC cut in the middle of a frame", first_half(fixture_bytes("tone.flac")), nullptr,
         44100, 2, 4096, exact - 4096, "flac"},
        {"MP3", fixture_bytes("tone.mp3"), kNoReader.c_str()},
        {"AIFF", fixture_bytes("tone.aiff"), kNoReader.c_str()},
        {"random bytes", random_bytes(5000), kNoReader.c_str()},
        {"Opus in Ogg", fixture_bytes("tone.opus"), kNoDecoder.c_str()},
        {"ALAC in M4A", fixture_bytes("alac.m4a"), kNoDecoder.c_str()},
        {"MP4 without audio", fixture_bytes("video-only.mp4"), "文件中没有音频轨"},
        {"WAV without data", empty_data_wav(), kNothingDecoded.c_str()},
        {"WAV whose tag chunk claims 1.8 GB", huge_tag_wav(),
         "无法识别音频格式: malformed stream: Invalid data found when processing input"},
        {"FLAC whose frames are garbled", garbled_flac_frames(fixture_bytes("tone.flac")),
         kNothingDecoded.c_str()},
        {"nothing", Bytes{}, "音频数据为空"},
    };
}

TEST(DecodeToF32, EveryFormatGivesItsResultOrText) {
    for (auto& c : decode_cases()) {
        SCOPED_TRACE(c.name);
        auto pcm = decode_to_pcm16(c.data);
        auto r = decode_to_f32(std::move(c.data));
        if (c.error != nullptr) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
            ASSERT_FALSE(pcm.ok());
            EXPECT_EQ(pcm.error(), c.error);
            continue;
        }
        // The PCM decode gives exactly the bytes of the converted floats.
        ASSERT_TRUE(pcm.ok()) << pcm.error();
        EXPECT_EQ(pcm->pcm, f32_to_pcm16(r->samples));
        EXPECT_EQ(pcm->frames, r->frames);
        EXPECT_EQ(pcm->sample_rate, r->sample_rate);
        EXPECT_EQ(pcm->channels, r->channels);
        EXPECT_EQ(pcm->source_format, r->source_format);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->sample_rate, c.rate);
        EXPECT_EQ(r->channels, c.channels);
        EXPECT_GE(r->frames, c.min_frames);
        EXPECT_LE(r->frames, c.max_frames);
        EXPECT_EQ(r->samples.size(), r->frames * r->channels);
        EXPECT_EQ(r->source_format.rfind(std::string(c.codec) + " (", 0), 0u) << r->source_format;
        // Both channels carry a tone of amplitude 0.5 (RMS 0.354): the scaling of every
        // sample format, measured on the middle half, away from the codecs' onset.
        for (std::uint16_t ch = 0; ch < r->channels; ++ch) {
            double sum = 0;
            const std::uint64_t from = r->frames / 4, to = r->frames * 3 / 4;
            for (std::uint64_t f = from; f < to; ++f)
                sum += double(r->samples[f * r->channels + ch]) * r->samples[f * r->channels + ch];
            EXPECT_NEAR(std::sqrt(sum / double(to - from)), 0.3536, 0.02) << "channel " << ch;
        }
    }
}

TEST(DecodeToF32, SixteenBitRoundTripLowersOnlyPositiveSamples) {
    const Bytes file = fixture_bytes("tone.wav");
    ASSERT_GT(file.size(), kWavHeaderBytes);
    auto r = decode_to_f32(file);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->samples.size(), 88200u);
    const Bytes pcm = f32_to_pcm16(r->samples);
    ASSERT_EQ(pcm.size(), file.size() - kWavHeaderBytes);
    std::size_t positives = 0;
    for (std::size_t i = 0; i < pcm.size(); i += 2) {
        auto at = [&](const Bytes& b, std::size_t off) {
            return static_cast<std::int16_t>(b[off] | b[off + 1] << 8);
        };
        const std::int16_t original = at(file, kWavHeaderBytes + i);
        const std::int16_t back = at(pcm, i);
        positives += original > 0;
        ASSERT_EQ(back, original > 0 ? original - 1 : original) << "sample " << i / 2;
    }
    EXPECT_GT(positives, 40000u);
}

// What keeps the tag chunk above from allocating and clearing its 1.8 GB: once a decode has
// run, the library refuses any single block above 64 MiB.
TEST(DecodeToF32, LibraryAllocationsAreBounded) {
    (void)decode_to_f32(huge_tag_wav());
    void* small = av_malloc(std::size_t{64} << 20);
    EXPECT_NE(small, nullptr);
    av_free(small);
    EXPECT_EQ(av_malloc((std::size_t{64} << 20) + 1), nullptr);
}

TEST(DecodeToF32, LimitsOnInputAndOutput) {
    auto big = decode_to_f32(fixture_bytes("tone.wav"), {.max_input_bytes = 1000});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "音频数据过大: 超过 1000 字节");

    auto longer = decode_to_f32(fixture_bytes("tone.flac"), {.max_samples = 50000});
    ASSERT_FALSE(longer.ok());
    EXPECT_EQ(longer.error(), "读取音频流失败: limit reached: decoded audio exceeds 50000 samples");

    auto fits = decode_to_f32(fixture_bytes("tone.flac"), {.max_samples = 88200});
    ASSERT_TRUE(fits.ok()) << fits.error();
    EXPECT_EQ(fits->samples.size(), 88200u);
}

// Every sample of a file as the decoding library's own command-line tool gives it, in the
// raw sample type T named `format`; `input_options` go before the input.
template <class T>
std::vector<T> ffmpeg_samples(const Bytes& file, std::vector<std::string> input_options,
                              const char* format) {
    const auto path = testing::fixture_dir() / "reference-input";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "quiet"};
    argv.insert(argv.end(), input_options.begin(), input_options.end());
    argv.insert(argv.end(), {"-i", path.string(), "-f", format, "-"});
    auto run = run_and_capture(argv);
    std::vector<T> out;
    if (!run || run->exit_code != 0) {
        ADD_FAILURE() << "ffmpeg failed";
        return out;
    }
    out.resize(run->out.size() / sizeof(T));
    std::memcpy(out.data(), run->out.data(), out.size() * sizeof(T));
    return out;
}

std::vector<std::int32_t> samples_by_ffmpeg(const Bytes& file) {
    return ffmpeg_samples<std::int32_t>(file, {}, "s32le");
}

// The decoder's own float samples, with nothing trimmed (as decode_to_f32 trims nothing;
// `mp4` for a file with an edit list).
std::vector<float> floats_by_ffmpeg(const Bytes& file, bool mp4) {
    std::vector<std::string> options = {"-flags2", "+skip_manual"};
    if (mp4)
        options.insert(options.end(), {"-ignore_editlist", "1"});
    return ffmpeg_samples<float>(file, options, "f32le");
}

double energy(std::span<const float> samples) {
    double sum = 0;
    for (const float x : samples)
        sum += static_cast<double>(x) * x;
    return sum;
}

// Long AAC files are decoded by several decoders at once, each batch after a lead-in of the
// frames before it: what comes out is what one decoder gives, sample for sample.
TEST(DecodeToF32, LongAacGivesTheSamplesOfOneDecoder) {
    testing::make_fixtures({"long.m4a", "long.aac"});
    for (const auto& [name, mp4] : {std::pair{"long.m4a", true}, std::pair{"long.aac", false}}) {
        SCOPED_TRACE(name);
        const Bytes file = fixture_bytes(name);
        auto decoded = decode_to_f32(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const std::vector<float> expected = floats_by_ffmpeg(file, mp4);
        ASSERT_GT(expected.size(), 2u * 20 * 44100);
        ASSERT_EQ(decoded->samples.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(decoded->samples[i], expected[i]) << "sample " << i;
        // The decoders make this PCM themselves.
        auto pcm = decode_to_pcm16(file);
        ASSERT_TRUE(pcm.ok()) << pcm.error();
        EXPECT_EQ(pcm->pcm, f32_to_pcm16(decoded->samples));
    }
}

// Substituted noise is drawn by each batch's decoder, so it is other noise than one decoder
// draws: of the same strength, the same in every decode, the frames before the batches as one
// decoder gives them.
TEST(DecodeToF32, LongAacWithSubstitutedNoiseDecodesTheSameEachTime) {
    testing::make_fixtures({"long-noise.m4a"});
    const Bytes file = fixture_bytes("long-noise.m4a");
    auto first = decode_to_f32(file);
    auto second = decode_to_f32(file);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->samples, second->samples);
    const std::vector<float> expected = floats_by_ffmpeg(file, true);
    ASSERT_EQ(first->samples.size(), expected.size());
    const std::size_t in_turn = 64 * 1024 * 2;
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + in_turn, first->samples.begin()));
    const std::span<const float> ours(first->samples), theirs(expected);
    const double ratio = energy(ours.subspan(in_turn)) / energy(theirs.subspan(in_turn));
    EXPECT_NEAR(ratio, 1.0, 0.02);
}

// About seven frames in the middle of a FLAC file garbled, headers included, so that some
// of them do not decode.
Bytes garbled_in_the_middle(Bytes b) {
    for (std::size_t i = b.size() / 2; i < b.size() / 2 + 100000; ++i)
        b[i] ^= 0xA5;
    return b;
}

// The first frames of a FLAC file garbled, so that the first buffer comes from a later one.
Bytes garbled_at_the_start(Bytes b) {
    const std::size_t start = flac_frames_start(b);
    for (std::size_t i = start; i < start + 100000; ++i)
        b[i] ^= 0xA5;
    return b;
}

// Long FLAC files are decoded by several decoders at once; what comes out is every sample in
// the file's order, and a frame that does not decode is dropped as it would be by one.
TEST(DecodeToF32, LongFlacGivesEverySampleInOrder) {
    testing::make_fixtures({"long.flac", "long24.flac"});
    const struct {
        const char* name;
        Bytes file;
        std::uint64_t frames; // 0: as the reference gives
    } cases[] = {
        {"16-bit", fixture_bytes("long.flac"), 20 * 44100},
        {"24-bit", fixture_bytes("long24.flac"), 12 * 48000},
        {"16-bit with garbled frames", garbled_in_the_middle(fixture_bytes("long.flac")), 0},
        {"16-bit with its first frames garbled", garbled_at_the_start(fixture_bytes("long.flac")),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_to_f32(c.file);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const std::vector<std::int32_t> expected = samples_by_ffmpeg(c.file);
        if (c.frames != 0)
            EXPECT_EQ(decoded->frames, c.frames);
        else
            EXPECT_LT(decoded->frames, 20u * 44100);
        ASSERT_EQ(decoded->samples.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(decoded->samples[i], static_cast<float>(expected[i]) / 2147483648.0f)
                << "sample " << i;
        auto pcm = decode_to_pcm16(c.file);
        ASSERT_TRUE(pcm.ok()) << pcm.error();
        EXPECT_EQ(pcm->pcm, f32_to_pcm16(decoded->samples));
    }
}

TEST(DecodeToF32, LongFlacStopsAtTheSampleLimit) {
    for (const std::size_t limit :
         {std::size_t{10000}, std::size_t{300000}, std::size_t{1500000}}) {
        auto decoded = decode_to_pcm16(fixture_bytes("long.flac"), {.max_samples = limit});
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), "读取音频流失败: limit reached: decoded audio exceeds " +
                                       std::to_string(limit) + " samples");
    }
}

// The same file with every duration of its movie and track headers cut to a quarter.
Bytes with_quartered_durations(Bytes m4a) {
    int patched = 0;
    for (const std::string box : {"mvhd", "mdhd", "tkhd"}) {
        for (std::size_t at = 0; at + 32 < m4a.size(); ++at) {
            if (std::memcmp(m4a.data() + at, box.data(), 4) != 0 || m4a[at + 4] != 0)
                continue;
            // Version 0: flags, two times, then the time scale and the duration (in tkhd the
            // track number and a reserved word come before the duration).
            const std::size_t duration = at + 4 + 4 + 8 + (box == "tkhd" ? 8 : 4);
            std::uint32_t value = 0;
            for (int i = 0; i < 4; ++i)
                value = value << 8 | m4a[duration + i];
            value /= 4;
            for (int i = 0; i < 4; ++i)
                m4a[duration + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
            ++patched;
        }
    }
    EXPECT_GE(patched, 2);
    return m4a;
}

TEST(DecodeToPcm16, AnM4aLongerThanItsStatedDurationDecodesWhole) {
    const Bytes m4a = fixture_bytes("tone.m4a");
    auto whole = decode_to_pcm16(m4a);
    ASSERT_TRUE(whole.ok()) << whole.error();
    auto understated = decode_to_pcm16(with_quartered_durations(m4a));
    ASSERT_TRUE(understated.ok()) << understated.error();
    EXPECT_GE(understated->frames, 44100u);
    EXPECT_EQ(understated->frames, whole->frames);
    EXPECT_EQ(understated->pcm, whole->pcm);
}

} // namespace
} // namespace lumaro
