/*
 * Checks the cache from the pruning rule up to complete decodes streamed into a file. The tests
 * build folders with set modification times, run the real file operations and compare the names
 * left, and for two of them also the bytes written. Interrupted decodes use a small sample limit
 * or a sink that fails on its second piece, and must leave the folder's names unchanged. Each test
 * works in a temporary folder of its own and removes it at the end.
 */
#include "audio/decode_cache.h"

#include "app/test_env.h"
#include "audio/audio_decode.h"
#include "audio/audio_fixtures.h"
#include "audio/wav_header.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, std::string_view content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// One folder to prune. `deleted` lists what must be gone afterwards; `undeletable` must be tried
// as well but stays.
struct PruneCase {
    const char* name;
    // Oldest first; each gets a modification time one minute after the one before.
    std::vector<std::string> files;
    std::vector<std::string> folders; // made oldest of all
    std::string undeletable;          // the remover fails on this one
    std::set<std::string> deleted;
};

// The range excludes `to`: wav_names(0, 16) gives f0.wav to f15.wav, 16 names.
std::vector<std::string> wav_names(int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i < to; ++i)
        names.push_back("f" + std::to_string(i) + ".wav");
    return names;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PruneWavFiles, KeepsTheSixteenNewestCountedFiles) {
    // Files are listed oldest first, so the expected deletions are the first counted ones. In the
    // letter case row 2 + 16 = 18 files count and the two oldest go. In the row of names that do
    // not count, 17 of the 22 files count, so only f0.wav goes although five older files and an
    // older folder lie beside it.
    const PruneCase cases[] = {
        {"16 counted files stay", wav_names(0, 16), {}, "", {}},
        {"17 counted files lose the oldest", wav_names(0, 17), {}, "", {"f0.wav"}},
        {"20 counted files lose the 4 oldest",
         wav_names(0, 20),
         {},
         "",
         {"f0.wav", "f1.wav", "f2.wav", "f3.wav"}},
        {"the extension in any letter case",
         join({"x.WAV", "y.Wav"}, wav_names(0, 16)),
         {},
         "",
         {"x.WAV", "y.Wav"}},
        {"names that do not count are never deleted",
         join({"z.wave", "notes.txt", ".wav", "wav", "a.wav.bak"}, wav_names(0, 17)),
         {"old.wav"},
         "",
         {"f0.wav"}},
        {"a failed deletion deletes no newer file instead",
         wav_names(0, 20),
         {},
         "f1.wav",
         {"f0.wav", "f2.wav", "f3.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = testing::fresh_temp_dir("prune");
        // A day back, so that even the last file, some 20 minutes after the base, is still in the
        // past.
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
        for (const auto& folder : c.folders) {
            fs::create_directory(dir / folder);
            // Older than any file, so the folder would be the first to go if it were counted.
            fs::last_write_time(dir / folder, base - std::chrono::hours(1));
        }
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            write_file(dir / c.files[i]);
            // Times are set by hand because files written in quick succession could share one, and
            // the order of deletion would then be open.
            fs::last_write_time(dir / c.files[i], base + std::chrono::minutes(i));
        }
        const std::set<std::string> before = names_in(dir);
        std::set<std::string> attempted;
        // Records each path before deciding, so refused deletions are seen too. For the
        // undeletable name the && stops before remove_file, and the file stays.
        prune_wav_files(dir, 16, [&](const fs::path& p) {
            attempted.insert(p.filename().string());
            return p.filename() != c.undeletable && remove_file(p);
        });
        std::set<std::string> expected = before;
        for (const auto& d : c.deleted)
            expected.erase(d);
        EXPECT_EQ(names_in(dir), expected);
        std::set<std::string> expected_attempts = c.deleted;
        if (!c.undeletable.empty())
            expected_attempts.insert(c.undeletable);
        // The folder alone would not show a needless attempt. With f1.wav refused, the attempts
        // must be f0 to f3, without f4 as a substitute.
        EXPECT_EQ(attempted, expected_attempts);
        fs::remove_all(dir);
    }
}

TEST(PruneWavFiles, MissingFolderIsNoError) {
    const fs::path absent = testing::fresh_temp_dir("prune-missing") / "absent";
    int removals = 0;
    // A `keep` of 0 would delete any file found, so zero removals means that nothing was listed.
    prune_wav_files(absent, 0, [&](const fs::path&) {
        ++removals;
        return true;
    });
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_EQ(removals, 0);
    fs::remove_all(absent.parent_path());
}

// Pruning comes before the new file gets its name. 16 old files all stay and make 17 with the new
// one; 20 lose four and also end at 17.
TEST(WriteDecodeCacheFile, SixteenOrTwentyFilesLeaveSeventeen) {
    for (int existing : {16, 20}) {
        const fs::path dir = testing::fresh_temp_dir("cache-count");
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (int i = 0; i < existing; ++i) {
            write_file(dir / ("old" + std::to_string(i) + ".wav"));
            fs::last_write_time(dir / ("old" + std::to_string(i) + ".wav"),
                                base + std::chrono::seconds(i));
        }
        auto path = write_decode_cache_file(dir, 8000, 1, Bytes{1, 2}, 1234);
        ASSERT_TRUE(path.ok()) << path.error();
        EXPECT_EQ(names_in(dir).size(), 17u) << existing;
        // The newest of the old files must survive: old15.wav or old19.wav.
        EXPECT_TRUE(names_in(dir).count("old" + std::to_string(existing - 1) + ".wav"));
        fs::remove_all(dir);
    }
}

TEST(WriteDecodeCacheFile, TwoWritesInOneMillisecondGetConsecutiveCounters) {
    const fs::path dir = testing::fresh_temp_dir("cache-same-ms");
    const Bytes pcm = {0x01, 0x00, 0xFF, 0x7F};
    // The time is passed in, so both names share their milliseconds and only the counter can tell
    // them apart.
    auto first = write_decode_cache_file(dir, 44100, 2, pcm, 1700000000123);
    auto second = write_decode_cache_file(dir, 44100, 2, pcm, 1700000000123);
    ASSERT_TRUE(first.ok() && second.ok());
    const std::string a = first->filename().string(), b = second->filename().string();
    ASSERT_EQ(a.rfind("dec-1700000000123-", 0), 0u) << a;
    ASSERT_EQ(b.rfind("dec-1700000000123-", 0), 0u) << b;
    const auto counter = [](const std::string& name) {
        // The prefix "dec-1700000000123-" has 4 + 13 + 1 = 18 characters and ".wav" has 4, so the
        // digits between them remain.
        return std::stoull(name.substr(18, name.size() - 18 - 4));
    };
    // The counter is shared by the whole process and its start depends on earlier tests, so only
    // the difference is checked.
    EXPECT_EQ(counter(b), counter(a) + 1);
    EXPECT_EQ(a, decode_cache_file_name(1700000000123, counter(a)));
    EXPECT_EQ(a.substr(a.size() - 4), ".wav");

    std::ifstream in(*second, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    const auto header = wav_header_bytes(44100, 2, 16, 4);
    // The explicit length of 4 is needed because the second byte is zero and would end a plain C
    // string.
    EXPECT_EQ(content,
              std::string(header.begin(), header.end()) + std::string("\x01\x00\xFF\x7F", 4));
    fs::remove_all(dir);
}

TEST(WriteDecodeCacheFile, FileThatCannotBeCreated) {
    const fs::path dir = testing::fresh_temp_dir("cache-missing") / "absent";
    // Given a folder directly, the cache file does not create it. Even empty PCM opens the part
    // file, so the error comes from that open.
    auto path = write_decode_cache_file(dir, 8000, 1, Bytes{}, 1);
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), "No such file or directory (os error 2)");
    fs::remove_all(dir.parent_path());
}

// Twenty older WAV files, so that a commit would prune four of them.
fs::path cache_with_old_files(const std::string& name) {
    const fs::path dir = testing::fresh_temp_dir(name);
    // An hour back and one second apart, so old0.wav is the oldest and a commit would delete
    // old0.wav to old3.wav.
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 20; ++i) {
        write_file(dir / ("old" + std::to_string(i) + ".wav"));
        fs::last_write_time(dir / ("old" + std::to_string(i) + ".wav"),
                            base + std::chrono::seconds(i));
    }
    return dir;
}

// Passes its first piece on to the cache file, then fails as a full disk would.
class FailsAfterFirstPiece final : public PcmSink {
  public:
    // Keeps a reference, so the sink behind it must outlive this object.
    explicit FailsAfterFirstPiece(PcmSink& next) : next_(next) {}
    Result<void> append(std::span<const std::uint8_t> pcm) override {
        if (passed_)
            return fail("No space left on device");
        // Set before the piece is passed on, so a second piece is refused whatever became of the
        // first.
        passed_ = true;
        return next_.append(pcm);
    }

  private:
    PcmSink& next_;
    bool passed_ = false;
};

TEST(DecodeCacheFile, ADecodeInterruptedMidwayLeavesTheFolderAsItWas) {
    // The limits count the samples of both channels. tone.flac has 44100 x 2 = 88200, above 50000.
    // The long files have 20 x 44100 = 882000 per channel, which is still below 900000, and pass
    // it only as 1764000 together, a little over halfway through.
    const struct {
        const char* name;
        const char* file;
        bool disk_fills;
        DecodeLimits limits;
        const char* error;
    } cases[] = {
        {"the sample limit is reached",
         "tone.flac",
         false,
         {.max_samples = 50000},
         "读取音频流失败: limit reached: decoded audio exceeds 50000 samples"},
        {"the sample limit is reached with many buffers in flight",
         "long.flac",
         false,
         {.max_samples = 900000},
         "读取音频流失败: limit reached: decoded audio exceeds 900000 samples"},
        {"the disk fills after the first piece", "long.flac", true, {}, "No space left on device"},
        {"the sample limit is reached with AAC batches in flight",
         "long.m4a",
         false,
         {.max_samples = 900000},
         "读取音频流失败: limit reached: decoded audio exceeds 900000 samples"},
        {"the disk fills while AAC batches decode",
         "long.m4a",
         true,
         {},
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = cache_with_old_files("cache-interrupted");
        const std::set<std::string> before = names_in(dir);
        {
            // Lives in an inner block, so its destructor has removed the part file before the
            // folder is compared again. The decode never reaches commit, so nothing may be pruned
            // either.
            DecodeCacheFile file(dir, 1234);
            FailsAfterFirstPiece filling(file);
            // The cast gives both branches the common type PcmSink&, which the conditional
            // operator needs for two unrelated sinks.
            PcmSink& sink = c.disk_fills ? static_cast<PcmSink&>(filling) : file;
            auto decoded = decode_pcm16_to(testing::fixture_bytes(c.file), sink, c.limits);
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error(), c.error);
            // While the decode's file is alive only its part file may be new; it holds the
            // first piece when the disk filled.
            const std::size_t during = names_in(dir).size();
            if (c.disk_fills)
                EXPECT_EQ(during, before.size() + 1);
            else
                EXPECT_LE(during, before.size() + 1);
        }
        // All 20 old files must still be there. Pruning at the start of a decode instead of at
        // commit would have deleted four of them.
        EXPECT_EQ(names_in(dir), before);
        fs::remove_all(dir);
    }
}

TEST(DecodeCacheFile, TheCommittedFileIsTheOnlyNewOneAndHoldsAllThePcm) {
    const fs::path dir = cache_with_old_files("cache-streamed");
    DecodeCacheFile file(dir, 1700000000123);
    // One second of 16-bit stereo is 44100 x 2 x 2 = 176400 bytes, below the 1 MiB buffer, so the
    // part file exists here but its PCM is written only by the commit.
    auto decoded = decode_pcm16_to(testing::fixture_bytes("tone.flac"), file);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // While the PCM arrives its part file counts as no WAV file.
    for (const auto& name : names_in(dir))
        if (name.rfind("old", 0) != 0)
            EXPECT_EQ(name.substr(name.size() - 5), ".part") << name;
    auto path = file.commit(decoded->sample_rate, decoded->channels);
    ASSERT_TRUE(path.ok()) << path.error();

    // The prune leaves 16 of the 20 old files, old4.wav to old19.wav, and the committed file joins
    // them.
    std::set<std::string> expected;
    for (int i = 4; i < 20; ++i)
        expected.insert("old" + std::to_string(i) + ".wav");
    expected.insert(path->filename().string());
    EXPECT_EQ(names_in(dir), expected);
    EXPECT_EQ(path->filename().string().rfind("dec-1700000000123-", 0), 0u);

    // Decodes the same input again into memory, as the reference for the streamed bytes.
    auto whole = decode_to_pcm16(testing::fixture_bytes("tone.flac"));
    ASSERT_TRUE(whole.ok()) << whole.error();
    std::ifstream in(*path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // The rate and channel count are written out instead of taken from the decode, so a wrong
    // format passed to commit shows as a different header.
    const auto header =
        wav_header_bytes(44100, 2, 16, static_cast<std::uint32_t>(whole->pcm.size()));
    EXPECT_EQ(content, std::string(header.begin(), header.end()) +
                           std::string(whole->pcm.begin(), whole->pcm.end()));
    fs::remove_all(dir);
}

// The numbers carry no padding and no separators, and zero is printed as a single digit.
TEST(DecodeCacheFileName, PlainDecimals) {
    EXPECT_EQ(decode_cache_file_name(0, 0), "dec-0-0.wav");
    EXPECT_EQ(decode_cache_file_name(1765843200000, 17), "dec-1765843200000-17.wav");
}

} // namespace
} // namespace lumaro
