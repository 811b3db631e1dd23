#include "audio/audio_commands.h"

#include "app/test_env.h"
#include "audio/audio_fixtures.h"
#include "audio/wav_header.h"
#include "support/json_text.h"

#include <fstream>
#include <gtest/gtest.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

// A 16-bit mono WAV of the given samples.
Bytes mono_wav(std::uint32_t rate, const std::vector<std::int16_t>& samples) {
    const auto h = wav_header_bytes(rate, 1, 16, static_cast<std::uint32_t>(samples.size() * 2));
    Bytes out(h.begin(), h.end());
    for (const auto s : samples) {
        out.push_back(static_cast<std::uint8_t>(s));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return out;
}

class DecodeCommandsTest : public ::testing::Test {
  protected:
    lumaro::testing::TestServices services;
    RecorderState recorder;
    fs::path dir = lumaro::testing::fresh_temp_dir("decode-commands");
    fs::path cache = dir / "appdata" / "decode-cache";
    CommandEnv env{.paths = {.app_data = dir / "appdata"},
                   .recorder = recorder,
                   .events = services,
                   .workers = services,
                   .dialogs = services};

    void TearDown() override { fs::remove_all(dir); }

    Reply run(Reply (*body)(CommandRequest&, CommandEnv&), const std::string& name, Json args,
              std::optional<Bytes> raw = std::nullopt) {
        CommandRequest request{name, std::move(args), std::move(raw)};
        return body(request, env);
    }
};

TEST_F(DecodeCommandsTest, DecodeAudioWritesTheCacheFileAndReplies) {
    const Bytes mono = lumaro::testing::fixture_bytes("mono8k.wav");
    auto r = run(commands::decode_audio, "decode_audio",
                 Json{{"data", Json(std::vector<int>(mono.begin(), mono.end()))}});
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> keys;
    for (const auto& item : r->items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"wav_path", "duration_sec", "sample_rate", "channels",
                                              "source_format", "source_bytes"}));
    const fs::path wav = (*r)["wav_path"].get<std::string>();
    EXPECT_EQ(wav.parent_path(), cache);
    EXPECT_EQ(wav.filename().string().rfind("dec-", 0), 0u);
    EXPECT_EQ(fs::file_size(wav), 16044u);
    EXPECT_EQ((*r)["duration_sec"], 1.0);
    EXPECT_EQ((*r)["sample_rate"], 8000);
    EXPECT_EQ((*r)["channels"], 1);
    EXPECT_EQ((*r)["source_format"], "pcm_s16le (65536)");
    EXPECT_EQ((*r)["source_bytes"], 0);

    auto stereo = run(commands::decode_audio, "decode_audio", Json::object(),
                      lumaro::testing::fixture_bytes("tone.flac"));
    ASSERT_TRUE(stereo.ok()) << stereo.error();
    EXPECT_EQ((*stereo)["duration_sec"], 1.0);
    EXPECT_EQ(fs::file_size((*stereo)["wav_path"].get<std::string>()), 176444u);
}

TEST_F(DecodeCommandsTest, FailedDecodeNeitherPrunesNorWrites) {
    fs::create_directories(cache);
    for (int i = 0; i < 20; ++i)
        std::ofstream(cache / ("old" + std::to_string(i) + ".wav")) << "x";
    const struct {
        Reply (*body)(CommandRequest&, CommandEnv&);
        const char* name;
        Json args;
        const char* error;
    } cases[] = {
        {commands::decode_audio, "decode_audio", Json{{"data", Json::array()}}, "音频数据为空"},
        {commands::decode_waveform, "decode_waveform", Json{{"data", Json::array()}, {"width", 8}},
         "音频数据为空"},
        {commands::decode_audio, "decode_audio", Json{{"data", Json::array({1, 2, 3})}},
         "无法识别音频格式: unsupported feature: core (probe): no suitable format reader found"},
        {commands::decode_audio, "decode_audio", Json::object(),
         "invalid args `data` for command `decode_audio`: command decode_audio missing required "
         "key data"},
        {commands::decode_waveform, "decode_waveform",
         Json{{"data", Json::array({1})}, {"width", 800.5}},
         "invalid args `width` for command `decode_waveform`: invalid type: floating point "
         "`800.5`, expected usize"},
        {commands::decode_waveform, "decode_waveform",
         Json{{"data", Json::array({1})}, {"width", 100001}},
         "波形宽度过大: 100001（上限 100000）"},
    };
    for (const auto& c : cases) {
        auto r = run(c.body, c.name, c.args);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 20);
}

TEST_F(DecodeCommandsTest, WaveformRepliesPeaksAsShortestFloats) {
    // 3277 / 32768 is the float 0.1000061 and -16384 / 32768 is -0.5.
    const Bytes wav = mono_wav(8000, {3277, -16384, 0, 0});
    auto r = run(commands::decode_waveform, "decode_waveform", Json{{"width", 2}}, wav);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string text = json_text(*r);
    const std::string path = (*r)["wav_path"].get<std::string>();
    EXPECT_EQ(text, "{\"wav_path\":" + Json(path).dump() +
                        ",\"duration_sec\":0.0005,\"sample_rate\":8000,\"channels\":1,"
                        "\"peaks_min\":[-0.5,0.0],\"peaks_max\":[0.1000061,0.0]}");
    EXPECT_EQ(fs::file_size(path), 44u + 8u);
}

TEST_F(DecodeCommandsTest, WaveformWidths) {
    const Bytes wav = lumaro::testing::fixture_bytes("mono8k.wav");
    for (const std::uint64_t width : {0ull, 800ull, 100000ull}) {
        auto r = run(commands::decode_waveform, "decode_waveform", Json{{"width", width}}, wav);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["peaks_min"].size(), width);
        EXPECT_EQ((*r)["peaks_max"].size(), width);
        EXPECT_TRUE(fs::exists((*r)["wav_path"].get<std::string>()));
    }
}

TEST_F(DecodeCommandsTest, ClearDecodeCache) {
    auto missing = run(commands::clear_decode_cache, "clear_decode_cache", Json::object());
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->dump(), "0");
    EXPECT_FALSE(fs::exists(cache));

    fs::create_directories(cache / "sub");
    for (const char* name : {"a.wav", "b.WAV", "dec-1-2.wav", "notes.txt"})
        std::ofstream(cache / name) << "x";
    fs::permissions(cache / "a.wav", fs::perms::owner_read);
    auto r = run(commands::clear_decode_cache, "clear_decode_cache", Json::object());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->dump(), "4");
    EXPECT_TRUE(fs::is_directory(cache / "sub"));
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);
}

TEST_F(DecodeCommandsTest, FolderFailures) {
    const Bytes wav = mono_wav(8000, {1, 2});
    env.paths.app_data.reset();
    for (auto body : {commands::decode_audio, commands::decode_waveform}) {
        auto r = run(body, "decode", Json{{"width", 1}}, wav);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "unknown path");
    }
    auto cleared = run(commands::clear_decode_cache, "clear_decode_cache", Json::object());
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.error(), "unknown path");

    // The application data folder is a file, so the cache folder cannot be made.
    env.paths.app_data = dir / "plain-file";
    std::ofstream(dir / "plain-file") << "x";
    auto r = run(commands::decode_audio, "decode_audio", Json::object(), wav);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

} // namespace
} // namespace lumaro
