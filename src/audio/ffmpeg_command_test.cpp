#include "audio/ffmpeg_command.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

using Argv = std::vector<std::string>;

TEST(FfmpegCommand, WholeArgumentVectorPerTarget) {
    const Argv head = {
        "/opt/ff/ffmpeg", "-loglevel", "level+info",           "-y",  "-protocol_whitelist",
        "file",           "-i",        "file:/c:d/in-1-0.bin", "-vn", "-c:a"};
    const struct {
        const char* target;
        std::optional<std::uint32_t> kbps;
        Argv tail;
    } cases[] = {
        {"flac", 128, {"flac", "file:/c:d/out-2-0.flac"}},
        {"wav", std::nullopt, {"pcm_s16le", "file:/c:d/out-2-0.wav"}},
        {"mp3",
         std::nullopt,
         {"libmp3lame", "-b:a", "320k", "-af", "aformat=sample_rates=44100|48000",
          "file:/c:d/out-2-0.mp3"}},
        {"mp3",
         192,
         {"libmp3lame", "-b:a", "192k", "-af", "aformat=sample_rates=44100|48000",
          "file:/c:d/out-2-0.mp3"}},
        {"mp3", 0, {"libmp3lame", "-b:a", "64k", "file:/c:d/out-2-0.mp3"}},
        {"mp3", 160, {"libmp3lame", "-b:a", "160k", "file:/c:d/out-2-0.mp3"}},
    };
    for (const auto& c : cases) {
        const TranscodeTarget* target = find_transcode_target(c.target);
        ASSERT_NE(target, nullptr);
        Argv expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(ffmpeg_transcode_argv("/opt/ff/ffmpeg", "/c:d/in-1-0.bin",
                                        std::string("/c:d/out-2-0.") + c.target, *target, c.kbps),
                  expected)
            << c.target;
    }
}

} // namespace
} // namespace lumaro
