/*
 * Drives the three commands through the shared fixture and checks replies, error texts and the
 * files left on disk. The ffmpeg search is steered with stub scripts and PATH, and the cache tests
 * use small text files. The conversion tests run an installed ffmpeg on generated tones and save
 * into a folder approved beforehand.
 */
#include "audio/transcode_test_support.h"
#include "commands/approved_dir_queue.h"

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using lumaro::testing::names_in;
using lumaro::testing::probe;
using lumaro::testing::read_text;
using lumaro::testing::ScopedEnv;
using lumaro::testing::tone_wav;
using lumaro::testing::write_script;
using lumaro::testing::write_text;

class TranscodeCommandTest : public lumaro::testing::TranscodeTest {};

TEST_F(TranscodeCommandTest, ArgumentsAreReadBeforeAnythingIsWritten) {
    // Each row is right up to one argument, and the error must name that one. 4294967296 is 2^32,
    // one above the largest u32, so it fails by range, while 1.5 and "320" fail by type.
    const struct {
        Json args;
        const char* error;
    } cases[] = {
        {{{"target", "wav"}},
         "invalid args `data` for command `transcode_audio`: command transcode_audio missing "
         "required key data"},
        {{{"data", {1}}},
         "invalid args `target` for command `transcode_audio`: command transcode_audio missing "
         "required key target"},
        {{{"data", {1}}, {"target", "mp3"}, {"kbps", -1}},
         "invalid args `kbps` for command `transcode_audio`: invalid value: integer `-1`, "
         "expected u32"},
        {{{"data", {1}}, {"target", "mp3"}, {"kbps", 1.5}},
         "invalid args `kbps` for command `transcode_audio`: invalid type: floating point `1.5`, "
         "expected u32"},
        {{{"data", {1}}, {"target", "mp3"}, {"kbps", "320"}},
         "invalid args `kbps` for command `transcode_audio`: invalid type: string \"320\", "
         "expected u32"},
        {{{"data", {1}}, {"target", "mp3"}, {"kbps", 4294967296}},
         "invalid args `kbps` for command `transcode_audio`: invalid value: integer "
         "`4294967296`, expected u32"},
        {{{"data", {1}}, {"target", "mp3"}, {"ext", 5}},
         "invalid args `ext` for command `transcode_audio`: invalid type: integer `5`, expected "
         "a string"},
        {{{"data", {1}}, {"target", "mp3"}, {"save_dir", 5}},
         "invalid args `save_dir` for command `transcode_audio`: invalid type: integer `5`, "
         "expected a string"},
        {{{"data", {1}}, {"target", "mp3"}, {"save_dir", "/x"}, {"save_name", true}},
         "invalid args `save_name` for command `transcode_audio`: invalid type: boolean `true`, "
         "expected a string"},
    };
    for (const auto& c : cases) {
        auto r = transcode(c.args);
        ASSERT_FALSE(r.ok()) << c.args.dump();
        EXPECT_EQ(r.error(), c.error);
        // Not even the cache folder may appear, so a bad argument must be caught before the
        // conversion starts.
        EXPECT_TRUE(names_in(app_data).empty());
    }
}

TEST_F(TranscodeCommandTest, FfmpegInfoFollowsTheSearchOrder) {
    // Two of the places searched: this one goes ahead of the provisioned copy, and both go ahead
    // of PATH.
    const fs::path beside = bin / "ffmpeg";
    const fs::path provisioned = app_data / "ffmpeg" / "ffmpeg";
    // The rows go from nothing found to each place overriding the next. The last three show that a
    // program counts as installed whatever it prints or returns: the byte 0xFF is never valid
    // UTF-8, and text on stderr isn't taken as the version, so both give null. The "beside first"
    // row also expects the carriage return to be gone.
    const struct {
        const char* name;
        const char* search_path;
        std::optional<std::string> beside_says;      // the stub beside the program, if any
        std::optional<std::string> provisioned_says; // the provisioned stub, if any
        bool installed;
        std::string path;
        Json version; // a string ending in "*" is a prefix
    } cases[] = {
        {"none", "", std::nullopt, std::nullopt, false, "ffmpeg", nullptr},
        {"relative entries only", ".::rel", std::nullopt, std::nullopt, false, "ffmpeg", nullptr},
        {"search path", "/usr/bin", std::nullopt, std::nullopt, true, "/usr/bin/ffmpeg",
         "ffmpeg version *"},
        {"provisioned first", "/usr/bin", std::nullopt, "printf 'prov 2\\n'", true,
         provisioned.string(), "prov 2"},
        {"beside first", "/usr/bin", "printf 'stub 1\\r\\nmore\\n'", "printf 'prov 2\\n'", true,
         beside.string(), "stub 1"},
        {"exit code ignored", "", "echo 'stub 3'; exit 1", std::nullopt, true, beside.string(),
         "stub 3"},
        {"not UTF-8", "", "printf 'stub \\377\\n'", std::nullopt, true, beside.string(), nullptr},
        {"no output", "", "echo only-errors >&2", std::nullopt, true, beside.string(), nullptr},
    };
    // Kept because the working folder belongs to the whole process and changes below.
    const fs::path previous = fs::current_path();
    // Relative search-path entries would find these.
    write_script(dir / "ffmpeg", "echo cwd\n");
    write_script(dir / "rel" / "ffmpeg", "echo rel\n");
    fs::current_path(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both places are emptied for each row, so a stub from one row can't answer in the next.
        fs::remove_all(bin);
        fs::remove_all(provisioned.parent_path());
        fs::create_directories(bin);
        if (c.beside_says)
            write_script(beside, *c.beside_says + "\n");
        if (c.provisioned_says)
            write_script(provisioned, *c.provisioned_says + "\n");
        ScopedEnv path("PATH", std::string(c.search_path));
        auto r = ffmpeg_info();
        ASSERT_TRUE(r.ok());
        // Compared as a whole list, so an added or missing member fails too.
        std::vector<std::string> keys;
        for (const auto& [key, value] : r->items())
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"installed", "path", "version"}));
        EXPECT_EQ((*r)["installed"], c.installed);
        EXPECT_EQ((*r)["path"], c.path);
        // The installed version varies by machine, so only the text before the star is compared,
        // 15 characters of "ffmpeg version *".
        if (c.version.is_string() && c.version.get<std::string>().ends_with("*")) {
            const std::string prefix = c.version.get<std::string>();
            ASSERT_TRUE((*r)["version"].is_string());
            EXPECT_TRUE((*r)["version"].get<std::string>().starts_with(
                prefix.substr(0, prefix.size() - 1)));
        } else {
            EXPECT_EQ((*r)["version"], c.version);
        }
    }
    fs::current_path(previous);
}

TEST_F(TranscodeCommandTest, ClearDeletesFilesOnly) {
    // The first call finds no files and still leaves the folder in place, since looking the path
    // up creates it.
    EXPECT_EQ(*clear_transcode_cache(), 0);
    EXPECT_TRUE(fs::is_directory(cache));

    write_text(cache / "out-1-0.flac", "x");
    write_text(cache / "in-1-0.bin", "y");
    write_text(cache / "sub" / "kept.wav", "z");
    write_text(dir / "elsewhere" / "kept.wav", "w");
    fs::create_directory_symlink(dir / "elsewhere", cache / "link");
    // Two files and the link make 3. The link goes as an entry of its own, and "sub" is neither
    // entered nor removed, so both kept.wav files survive.
    EXPECT_EQ(*clear_transcode_cache(), 3);
    EXPECT_EQ(names_in(cache), std::set<std::string>{"sub"});
    EXPECT_TRUE(fs::exists(cache / "sub" / "kept.wav"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "kept.wav"));
}

TEST_F(TranscodeCommandTest, ClearWithoutDataFolder) {
    // Without an application data folder the path lookup fails, and the command passes that error
    // on instead of replying 0.
    env.paths.app_data.reset();
    auto r = clear_transcode_cache();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unknown path");
}

// Debian's ffmpeg, with results written into a folder the page names.
class TranscodeIntoFolderTest : public lumaro::testing::TranscodeTest {
  protected:
    TranscodeIntoFolderTest() : TranscodeTest("/usr/bin:/bin") {}
    // Base members are built first, so dir is ready for this initialiser.
    fs::path folder = dir / "Converted";
    void SetUp() override {
        TranscodeTest::SetUp();
        fs::create_directories(folder);
        // Without this approval the save would be refused, as in the "unapproved folder" row
        // below.
        approved_dirs().remember(folder.string());
    }
};

TEST_F(TranscodeIntoFolderTest, TheResultIsWrittenUnderTheFirstFreeName) {
    // Occupies the wanted name, so the save must move on to "Vows (2).mp3" and leave this text
    // alone.
    write_text(folder / "Vows.mp3", "keep me");
    auto r = transcode({{"target", "mp3"},
                        {"kbps", 128},
                        {"ext", "wav"},
                        {"save_dir", folder.string()},
                        {"save_name", "Vows.mp3"}},
                       tone_wav(44100, 2, 2.0));
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> keys;
    for (const auto& [key, value] : r->items())
        keys.push_back(key);
    // The list follows the order in which the command adds members; the two save fields are there
    // because save_dir was given.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"out_path", "ext", "bytes", "saved_path", "save_error"}));
    EXPECT_EQ((*r)["save_error"], nullptr);
    const fs::path saved = (*r)["saved_path"].get<std::string>();
    EXPECT_EQ(saved, folder / "Vows (2).mp3");
    EXPECT_EQ(read_text(folder / "Vows.mp3"), "keep me");
    // The saved file must match the cached output byte for byte, so one size holds for both.
    EXPECT_EQ(read_text(saved), read_text((*r)["out_path"].get<std::string>()));
    EXPECT_EQ((*r)["bytes"].get<std::uint64_t>(), fs::file_size(saved));
    const Json stream = probe(saved)["streams"][0];
    EXPECT_EQ(stream["codec_name"], "mp3");
    // The 128 kbit/s asked for, which the probe reports in bits per second.
    EXPECT_EQ(stream["bit_rate"], "128000");
}

TEST_F(TranscodeIntoFolderTest, ARefusedFolderStillRepliesTheConversion) {
    const fs::path elsewhere = dir / "Elsewhere";
    fs::create_directories(elsewhere);
    // Elsewhere exists, so the first two rows are refused by rule and not for want of a folder. A
    // null save_name counts as left out and becomes an empty name, which is why the last message
    // ends after the colon.
    const struct {
        const char* what;
        Json save_dir;
        Json save_name;
        std::string error;
    } cases[] = {
        {"unapproved folder", elsewhere.string(), "Vows.flac",
         "保存路径不在本次对话框选择的目录内，已拒绝写入"},
        {"name leaving the folder", folder.string(), "../Elsewhere/Vows.flac",
         "保存文件名不合法: ../Elsewhere/Vows.flac"},
        {"no name", folder.string(), nullptr, "保存文件名不合法: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = transcode({{"target", "flac"},
                            {"ext", "wav"},
                            {"save_dir", c.save_dir},
                            {"save_name", c.save_name}},
                           tone_wav(48000, 1, 1.0));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["saved_path"], nullptr);
        EXPECT_EQ((*r)["save_error"], c.error);
        // The conversion succeeded, so its output must be in the cache and non-empty although the
        // save was refused.
        EXPECT_GT(fs::file_size((*r)["out_path"].get<std::string>()), 0u);
        // A refusal leaves no partial file in either folder.
        EXPECT_TRUE(names_in(folder).empty());
        EXPECT_TRUE(names_in(elsewhere).empty());
    }
}

} // namespace
} // namespace lumaro
