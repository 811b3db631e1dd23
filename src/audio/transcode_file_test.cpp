/*
 * Runs whole conversions and checks the reply as well as what stays in the cache folder. Some
 * tests use the installed FFmpeg and probe its output for codec, rates and length. Others put
 * shell scripts in its place that log how they were called and then succeed, fail, hang or flood
 * their error stream, and the last has no FFmpeg at all. The scripts' logs show which program ran,
 * in what order and with which arguments. They append to their log, so tests that compare it over
 * several cases delete it before each.
 */
#include "audio/transcode_file.h"
#include "audio/transcode_test_support.h"

#include <algorithm>
#include <httplib.h>
#include <regex>
#include <thread>

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lumaro::testing::names_in;
using lumaro::testing::probe;
using lumaro::testing::read_text;
using lumaro::testing::tone_wav;
using lumaro::testing::write_script;

// Expected for each run that starts but ends with a nonzero exit code. The error output itself
// goes to the standard error stream, not into this message.
const char* const kFfmpegFailed = "ffmpeg 转码失败：输入文件可能损坏或格式不受支持";

// Debian's ffmpeg, found on the search path.
class RealFfmpegTest : public lumaro::testing::TranscodeTest {
  protected:
    RealFfmpegTest() : TranscodeTest("/usr/bin:/bin") {}
};

TEST_F(RealFfmpegTest, ConvertsAndTheOutputDecodesBack) {
    const struct {
        const char* target;
        // A null rate stands for none chosen. For mp3 that gives 320 kbit/s; 1000 comes down to
        // 320 and 0 goes up to 64. The 128 given with wav has no effect on its codec.
        Json kbps;
        std::uint32_t rate;
        std::uint16_t channels;
        const char* codec;
        const char* bit_rate; // nullptr: not checked
    } cases[] = {
        {"flac", nullptr, 44100, 2, "flac", nullptr}, {"FLAC", nullptr, 48000, 1, "flac", nullptr},
        {"wav", 128, 22050, 2, "pcm_s16le", nullptr}, {"mp3", nullptr, 44100, 2, "mp3", "320000"},
        {"mp3", 1000, 44100, 1, "mp3", "320000"},     {"mp3", 0, 44100, 2, "mp3", "64000"},
        {"Mp3", 128, 48000, 2, "mp3", "128000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.kbps.dump());
        auto r = transcode({{"target", c.target}, {"kbps", c.kbps}, {"ext", "wav"}},
                           tone_wav(c.rate, c.channels, 2.0));
        ASSERT_TRUE(r.ok()) << r.error();
        // The reply names the format in lower case however the target was spelled.
        const std::string ext = std::string(c.target) == "FLAC"  ? "flac"
                                : std::string(c.target) == "Mp3" ? "mp3"
                                                                 : c.target;
        // Collected in the order the reply holds them, so the order of the keys is checked along
        // with their names.
        std::vector<std::string> keys;
        for (const auto& [key, value] : r->items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"out_path", "ext", "bytes"}));
        EXPECT_EQ((*r)["ext"], ext);
        const fs::path out = (*r)["out_path"].get<std::string>();
        EXPECT_EQ(out.parent_path(), cache);
        // Milliseconds since 1970 have 13 digits from 2001 until 2286; the second number is the
        // counter of the run.
        EXPECT_TRUE(
            std::regex_match(out.filename().string(), std::regex("out-[0-9]{13}-[0-9]+\\." + ext)))
            << out;
        EXPECT_EQ((*r)["bytes"].get<std::uint64_t>(), fs::file_size(out));

        const Json info = probe(out);
        ASSERT_TRUE(info.contains("streams")) << info.dump();
        const Json& stream = info["streams"][0];
        EXPECT_EQ(stream["codec_name"], c.codec);
        EXPECT_EQ(stream["sample_rate"], std::to_string(c.rate));
        EXPECT_EQ(stream["channels"], c.channels);
        // The tolerance leaves room for the padding an encoder may add at the ends.
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 0.1);
        if (c.bit_rate)
            EXPECT_EQ(stream["bit_rate"], c.bit_rate);
    }
    // Only the outputs remain: every input copy went when FFmpeg ended.
    for (const auto& name : names_in(cache))
        EXPECT_TRUE(name.starts_with("out-")) << name;
    // The cache is not cleared between cases, so one file per case also shows that no output
    // replaced another.
    EXPECT_EQ(names_in(cache).size(), std::size(cases));
}

TEST_F(RealFfmpegTest, AnMp3KeepsTheChosenBitRateWhateverTheSourceRate) {
    // MP3 at 22050 or 16000 Hz goes no higher than 160 kbit/s, so 320 is kept by raising the
    // sample rate to 44100. A rate of 128 fits at 22050 Hz and 48000 Hz can carry 320, so neither
    // of those is resampled.
    const struct {
        std::uint32_t source_rate;
        Json kbps;
        const char* rate;
        const char* bit_rate;
    } cases[] = {
        {22050, 320, "44100", "320000"},
        {16000, nullptr, "44100", "320000"},
        {48000, 320, "48000", "320000"},
        {22050, 128, "22050", "128000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source_rate) + " " + c.kbps.dump());
        auto r = transcode({{"target", "mp3"}, {"kbps", c.kbps}, {"ext", "wav"}},
                           tone_wav(c.source_rate, 2, 2.0));
        ASSERT_TRUE(r.ok()) << r.error();
        const Json info = probe((*r)["out_path"].get<std::string>());
        ASSERT_TRUE(info.contains("streams")) << info.dump();
        EXPECT_EQ(info["streams"][0]["sample_rate"], c.rate);
        EXPECT_EQ(info["streams"][0]["bit_rate"], c.bit_rate);
    }
}

TEST_F(RealFfmpegTest, DamagedInputIsReportedAndItsCopyRemoved) {
    const std::string junk = "this is not audio at all";
    auto r = transcode({{"target", "flac"}, {"ext", "mp3"}}, Bytes(junk.begin(), junk.end()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kFfmpegFailed);
    // Looks for input copies alone, since a failed run may leave a partial output, which
    // transcode_file returns without removing.
    for (const auto& name : names_in(cache))
        EXPECT_FALSE(name.starts_with("in-")) << name;
}

TEST_F(RealFfmpegTest, APlaylistCannotSendFfmpegToAnAddress) {
    httplib::Server server;
    // Atomic because the server's threads count while the test's own thread reads.
    std::atomic<int> hits{0};
    // The pattern matches any path, so a request for something other than the segment would count
    // too.
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("", "audio/wav");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    // Waits for the listener to be up, so that a request from FFmpeg would be answered and
    // counted, and stop() below finds a running server.
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);

    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nhttp://127.0.0.1:" + std::to_string(port) +
        "/segment.wav\n#EXT-X-ENDLIST\n";
    auto r =
        transcode({{"target", "wav"}, {"ext", "m3u8"}}, Bytes(playlist.begin(), playlist.end()));
    // Stopped and joined before the first ASSERT: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process. After this the count is
    // final as well.
    server.stop();
    serving.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kFfmpegFailed);
    EXPECT_EQ(hits, 0);
}

// A stand-in program beside ours that records its arguments, one per line, and then does what
// the test asks. "$out" is the output path without its "file:" prefix.
class StubFfmpegTest : public lumaro::testing::TranscodeTest {
  protected:
    // The loop over the arguments leaves the last one in "out", which is the output path. Each run
    // adds its arguments and a closing "---" to the log, so a second run would show as extra
    // lines.
    void stub(const std::string& then) {
        write_script(bin / "ffmpeg", "printf '%s\\n' \"$@\" >> '" + log.string() +
                                         "'\necho --- >> '" + log.string() +
                                         "'\nfor a; do out=$a; done\nout=${out#file:}\n" + then);
    }
    std::vector<std::string> logged_args() {
        std::vector<std::string> lines;
        std::istringstream in(read_text(log));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    Bytes wav = tone_wav(8000, 1, 0.1);
    fs::path log = dir / "ffmpeg-args.log";
};

TEST_F(StubFfmpegTest, TheArgumentsFfmpegReceives) {
    stub("printf x > \"$out\"\n");
    // With no "ext" the input copy ends in ".bin", and a rate of 0 reaches FFmpeg as 64k.
    auto r = transcode({{"target", "mp3"}, {"kbps", 0}}, wav);
    ASSERT_TRUE(r.ok()) << r.error();
    // One run gives 14 lines: six fixed arguments, the input, five for the codec, the output, and
    // the closing "---".
    const auto args = logged_args();
    // One run only: FFmpeg beside the program is used without a "-version" check first.
    ASSERT_EQ(args.size(), 14u);
    const std::vector<std::string> fixed = {"-loglevel",           "level+info", "-y",
                                            "-protocol_whitelist", "file",       "-i"};
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6), fixed);
    EXPECT_TRUE(std::regex_match(
        args[6], std::regex("file:" + cache.string() + "/in-[0-9]{13}-[0-9]+\\.bin")))
        << args[6];
    const std::vector<std::string> codec = {"-vn", "-c:a", "libmp3lame", "-b:a", "64k"};
    EXPECT_EQ(std::vector<std::string>(args.begin() + 7, args.begin() + 12), codec);
    EXPECT_EQ(args[12], "file:" + (*r)["out_path"].get<std::string>());
    EXPECT_EQ(args[13], "---");
}

TEST_F(StubFfmpegTest, SourceExtensionNamesTheInputCopy) {
    stub("printf x > \"$out\"\n");
    // Leading dots go and letters are lowered, so "..MP3" becomes "mp3", but the last dot of
    // ".WAV." stays and the name is refused. An empty text is not the same as none: without an
    // extension "bin" is used, while "" is an error.
    const struct {
        Json ext;
        const char* suffix; // of the input copy; nullptr when refused
        const char* error;
    } cases[] = {
        {nullptr, ".bin", nullptr},
        {"..MP3", ".mp3", nullptr},
        {"aiff", ".aiff", nullptr},
        {"m4a", ".m4a", nullptr},
        {"", nullptr, "不合法的源文件扩展名: "},
        {"...", nullptr, "不合法的源文件扩展名: "},
        {"tar.gz", nullptr, "不合法的源文件扩展名: tar.gz"},
        {"abcdef", nullptr, "不合法的源文件扩展名: abcdef"},
        {".WAV.", nullptr, "不合法的源文件扩展名: wav."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext.dump());
        // The log must be gone for its absence to mean that FFmpeg did not run, and the cache for
        // its presence to mean that this call made it.
        fs::remove(log);
        fs::remove_all(cache);
        Json args = {{"target", "wav"}};
        if (!c.ext.is_null())
            args["ext"] = c.ext;
        auto r = transcode(args, wav);
        if (c.suffix) {
            ASSERT_TRUE(r.ok()) << r.error();
            // Index 6 is the input path, after the six fixed arguments.
            EXPECT_TRUE(logged_args().at(6).ends_with(c.suffix)) << logged_args().at(6);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
            // Refused after FFmpeg was found and the cache made, before FFmpeg ran.
            EXPECT_FALSE(fs::exists(log));
            EXPECT_TRUE(fs::is_directory(cache));
            EXPECT_TRUE(names_in(cache).empty());
        }
    }
}

TEST_F(StubFfmpegTest, WhatEachEndingLeavesInTheCache) {
    // transcode_file removes its input copy in each case but keeps a failed run's output, so what
    // stays depends on what the script wrote. An empty file and a missing one give the same error
    // despite exit code 0. In the last case the error stream has to be read while the program
    // runs: a full pipe would block the script before it wrote its result.
    const struct {
        const char* then;
        const char* error;          // nullptr: success
        std::set<std::string> left; // extensions of the files left behind
    } cases[] = {
        {"printf partial > \"$out\"\nexit 1\n", kFfmpegFailed, {".flac"}},
        {"kill -9 $$\n", kFfmpegFailed, {}},
        {": > \"$out\"\nexit 0\n", "转码输出为空", {".flac"}},
        {"exit 0\n", "转码输出为空", {}},
        // Far more error output than a pipe holds, then a result.
        {"/usr/bin/head -c 5000000 /dev/zero >&2\nprintf abc > \"$out\"\n", nullptr, {".flac"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        fs::remove_all(cache);
        stub(c.then);
        auto r = transcode({{"target", "flac"}, {"ext", "wav"}}, wav);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            // The three bytes of "abc".
            EXPECT_EQ((*r)["bytes"], 3);
        }
        std::set<std::string> left;
        for (const auto& name : names_in(cache)) {
            EXPECT_TRUE(name.starts_with("out-")) << name;
            left.insert(fs::path(name).extension().string());
        }
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(StubFfmpegTest, AHungFfmpegIsStopped) {
    // With exec the shell becomes the sleep, so the process that is stopped is the one that hangs
    // and no child outlives it.
    stub("exec /bin/sleep 30\n");
    // Called directly to pass a limit of 300 ms. As that is not a whole number of seconds, the
    // message gives it in milliseconds.
    auto r = transcode_file(env.paths, wav, "wav", std::nullopt, std::string("wav"), 300ms);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "ffmpeg 执行失败: ffmpeg reported nothing for 300 ms and was stopped");
    EXPECT_TRUE(names_in(cache).empty());
}

TEST_F(StubFfmpegTest, OutputsWithinOneMillisecondDoNotCollide) {
    stub("printf x > \"$out\"\n");
    std::set<std::string> outs;
    for (int i = 0; i < 5; ++i) {
        auto r = transcode({{"target", "wav"}}, wav);
        ASSERT_TRUE(r.ok()) << r.error();
        outs.insert((*r)["out_path"].get<std::string>());
    }
    // The counter rises with each call, so the names differ even when the clock reads the same.
    EXPECT_EQ(outs.size(), 5u);
    EXPECT_EQ(names_in(cache).size(), 5u);
}

TEST_F(StubFfmpegTest, FfmpegThatCannotStart) {
    lumaro::testing::write_text(bin / "ffmpeg", "not a program");
    auto r = transcode({{"target", "wav"}}, wav);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "ffmpeg 启动失败: Permission denied (os error 13)");
    // The input copy was already written when the start failed, and it is gone again.
    EXPECT_TRUE(names_in(cache).empty());
}

// FFmpeg stand-ins on the search path and in the data folder, none beside the program: each
// logs how it was run; a broken one fails even its "-version" run.
class FoundFfmpegTest : public lumaro::testing::TranscodeTest {
  protected:
    // Both kinds log their name and first argument before anything else, so a check appears as "a
    // -version" and a conversion as "a -loglevel". A working one answers the check without
    // touching a file and otherwise writes "x" to its last argument.
    void place(const fs::path& program, const std::string& name, bool works) {
        const std::string note = "echo " + name + " \"$1\" >> '" + log.string() + "'\n";
        write_script(program,
                     note + (works ? "[ \"$1\" = -version ] && exit 0\n"
                                     "for a; do out=$a; done\nprintf x > \"${out#file:}\"\n"
                                   : "exit 1\n"));
    }
    std::string runs() { return fs::exists(log) ? read_text(log) : ""; }
    // Converts a short tone; `error` is the failure expected, nullptr a conversion.
    void convert_expecting(const char* error) {
        auto r = transcode({{"target", "wav"}}, tone_wav(8000, 1, 0.1));
        if (error) {
            // An ASSERT that fails here leaves this helper only; the caller goes on to compare the
            // log.
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
        }
    }
    fs::path log = dir / "runs.log";
};

TEST_F(FoundFfmpegTest, ABrokenFfmpegHandsOverToTheNextOrToProvisioning) {
    const fs::path provisioned = app_data / "ffmpeg" / "ffmpeg";
    // The expected logs give the order of the search: the provisioned program, then the folders of
    // the search path from first to last, then a download. In the first case "a" fails its check,
    // "b" passes it and converts, which makes three lines. In the last one both programs fail and
    // no download is configured, so the log ends after two checks.
    const struct {
        const char* name;
        bool broken_provisioned;
        std::vector<std::pair<const char*, bool>> on_path; // folder, works
        const char* error;                                 // nullptr: converted
        const char* runs;
    } cases[] = {
        {"broken, then a working one",
         false,
         {{"a", false}, {"b", true}},
         nullptr,
         "a -version\nb -version\nb -loglevel\n"},
        {"a broken provisioned one",
         true,
         {{"b", true}},
         nullptr,
         "prov -version\nb -version\nb -loglevel\n"},
        {"only broken ones",
         true,
         {{"a", false}},
         "ffmpeg 自动下载失败（首次使用需联网）: No ffmpeg download is configured (an https:// "
         "address and its SHA-256 digest are needed)",
         "prov -version\na -version\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log);
        fs::remove_all(cache);
        fs::remove_all(provisioned.parent_path());
        if (c.broken_provisioned)
            place(provisioned, "prov", false);
        std::string search_path;
        for (const auto& [folder, works] : c.on_path) {
            // Folders of earlier cases stay on disk, but the search path names just those of this
            // case, so the working "b" is not found when only "a" is listed.
            place(dir / folder / "ffmpeg", folder, works);
            search_path += (search_path.empty() ? "" : ":") + (dir / folder).string();
        }
        lumaro::testing::ScopedEnv path("PATH", search_path);
        convert_expecting(c.error);
        EXPECT_EQ(runs(), c.runs);
    }
}

TEST_F(FoundFfmpegTest, AProgramFoundWorkingIsRunAgainOnlyWhenItFails) {
    // In "no longer runs", "a" fails the conversion and then its check; its partial output is
    // removed, the new search checks "a" once more, and "b" passes and converts. In "rejects the
    // input", "a" still passes the check, so the fault lies with the input: the error is returned,
    // "b" is never tried and the partial output stays.
    const struct {
        const char* name;
        const char* then; // what the first program does from its second conversion on
        const char* error;
        const char* runs; // of the second conversion
        // Contents of the files that both conversions leave, sorted.
        std::vector<std::string> left;
    } cases[] = {
        {"still works", nullptr, nullptr, "a -loglevel\n", {"x", "x"}},
        {"no longer runs",
         "broken",
         nullptr,
         "a -loglevel\na -version\na -version\nb -version\nb -loglevel\n",
         {"x", "x"}},
        {"rejects the input",
         "rejects",
         kFfmpegFailed,
         "a -loglevel\na -version\n",
         {"partial", "x"}},
    };
    // Written well before their first check: a file changed just before it is checked again.
    for (const auto& c : cases) {
        const fs::path folder = dir / c.name;
        const std::string flag = (folder / "then-").string();
        // The script looks for its flag files on each run. With "then-broken" it fails the check
        // as well as conversions; with "then-rejects" it passes the check and fails conversions.
        // Both write "partial" before failing a conversion, so a leftover can be told from a
        // result.
        write_script(folder / "a" / "ffmpeg",
                     "echo a \"$1\" >> '" + log.string() + "'\nfor a; do out=${a#file:}; done\n" +
                         "if [ -e '" + flag + "broken' ]; then\n" +
                         "  [ \"$1\" = -version ] || printf partial > \"$out\"; exit 1\nfi\n" +
                         "[ \"$1\" = -version ] && exit 0\n" + "if [ -e '" + flag +
                         "rejects' ]; then printf partial > \"$out\"; exit 1; fi\n" +
                         "printf x > \"$out\"\n");
        place(folder / "b" / "ffmpeg", "b", true);
    }
    // One wait is enough for all three cases, because the loop above has already written their
    // scripts.
    std::this_thread::sleep_for(2500ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        lumaro::testing::ScopedEnv path("PATH",
                                        (folder / "a").string() + ":" + (folder / "b").string());
        // Emptied once per case and not between its two conversions, so the files counted at the
        // end come from both.
        fs::remove_all(cache);
        fs::remove(log);
        convert_expecting(nullptr);
        // "b" is not checked as long as "a", which comes first, works.
        EXPECT_EQ(runs(), "a -version\na -loglevel\n");
        // Adding a flag file changes what the script does without changing the script, so the
        // earlier finding that it works still stands when the second conversion starts.
        if (c.then)
            lumaro::testing::write_text(folder / (std::string("then-") + c.then), "");
        fs::remove(log);
        convert_expecting(c.error);
        EXPECT_EQ(runs(), c.runs);
        std::vector<std::string> left;
        for (const auto& name : names_in(cache))
            left.push_back(read_text(cache / name));
        // Directory order is unspecified, and the expected lists are in sorted order.
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
    }
}

// No FFmpeg anywhere and no download configured.
class NoFfmpegTest : public lumaro::testing::TranscodeTest {};

TEST_F(NoFfmpegTest, ChecksBeforeFfmpegIsLookedFor) {
    // The rows follow the order of the checks: with no data and a bad target, the missing data is
    // what gets reported. The target is lowered beyond ASCII but not trimmed, so " mp3" with its
    // space is refused, and the message shows the lowered form.
    const struct {
        Bytes data;
        const char* target;
        const char* error;
    } cases[] = {
        {{}, "ogg", "音频数据为空"},
        {{1}, "ogg", "不支持的目标格式: ogg"},
        {{1}, "OGG", "不支持的目标格式: ogg"},
        {{1}, " mp3", "不支持的目标格式:  mp3"},
        {{1}, "\xC3\x96GG", "不支持的目标格式: \xC3\xB6gg"},
        // Only now is FFmpeg looked for; nothing is configured to fetch it from.
        {{1},
         "mp3",
         "ffmpeg 自动下载失败（首次使用需联网）: No ffmpeg download is configured (an https:// "
         "address and its SHA-256 digest are needed)"},
    };
    for (const auto& c : cases) {
        auto r = transcode({{"target", c.target}, {"ext", "wav"}}, c.data);
        ASSERT_FALSE(r.ok()) << c.target;
        EXPECT_EQ(r.error(), c.error);
        // Holds for the last row too: the cache folder is made only after an FFmpeg has been
        // found.
        EXPECT_TRUE(names_in(app_data).empty()) << c.target;
    }
}

} // namespace
} // namespace lumaro
