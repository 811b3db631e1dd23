/*
 * Runs the commands that report free space and that delete, export and recover recordings against
 * real files on disk. The tests write segment files by hand, some complete and some whose header
 * disagrees with the file's length, then call a command and check both its reply and what is left
 * in the folders. SetUp has to run first, because it installs the input device and makes the
 * folder the segments go into. The export tests also remember the target's folder in
 * approved_dirs() before the call. Error texts are compared whole, so rewording one in the program
 * fails a test here.
 */
#include "audio/wav_header.h"
#include "commands/approved_dir_queue.h"
#include "recorder/recorder_test_fixture.h"

#include <fstream>
#include <sys/statvfs.h>

namespace lumaro::testing {
namespace {

namespace fs = std::filesystem;

class TakeCommandsTest : public RecorderFixture {
  protected:
    void SetUp() override {
        // One mono device at 8000 Hz, the same format the hand-written headers below declare.
        use(one_device(8000, 1));
        // Most tests write segments without starting a recording, so the folder has to exist
        // beforehand; an ofstream does not create it.
        fs::create_directories(recordings());
    }

    // A finished segment: a header, then `samples` as the data.
    fs::path segment(const std::string& name, const std::vector<std::uint8_t>& samples) {
        const fs::path path = recordings() / name;
        std::ofstream out(path, std::ios::binary);
        // The header declares exactly the data that follows, so a segment made here needs no
        // repair, unlike one from cut_short.
        const auto header = wav_header_bytes(8000, 1, 16, std::uint32_t(samples.size()));
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
        out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size()));
        return path;
    }

    // Builds the "files" argument of export_recording. The byte counts come from the caller and
    // not from the disk, so a test can list a size the file does not have.
    Json files(const std::vector<std::pair<fs::path, std::uint64_t>>& list) {
        Json out = Json::array();
        for (const auto& [path, bytes] : list)
            out.push_back(Json{{"path", path.string()}, {"bytes", bytes}});
        return out;
    }
};

TEST_F(TakeCommandsTest, FreeSpaceIsThatOfTheDiskHoldingTheRecordings) {
    auto reply = call(commands::recordings_free_space);
    ASSERT_TRUE(reply) << reply.error();
    struct statvfs info {};
    ASSERT_EQ(::statvfs(recordings().c_str(), &info), 0);
    // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize; f_bfree
    // would add the reserved blocks and could miss the 1 % margin.
    const double disk = double(info.f_bavail) * double(info.f_frsize);
    // Other work may write meanwhile: within 1 %.
    EXPECT_NEAR(reply->get<double>(), disk, disk / 100);
}

TEST_F(TakeCommandsTest, DeletesTheTakesSegmentsAndCountsThem) {
    const auto a = segment("rec-1-0.wav", {1, 2});
    const auto b = segment("rec-1-1.wav", {3, 4});
    // The third path has a valid segment name but no file behind it. It neither fails the call nor
    // counts, hence 2 for three paths.
    auto reply =
        call(commands::delete_take_files,
             Json{{"paths", {a.string(), b.string(), (recordings() / "rec-9-0.wav").string()}}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, 2);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

TEST_F(TakeCommandsTest, RefusesEveryFileThatIsNotASegmentAndDeletesNothingThen) {
    // Listed ahead of the bad path in each call below, so a command that deleted while still
    // checking would already have removed it when it reached the refusal.
    const auto kept = segment("rec-1-0.wav", {1, 2});
    fs::create_directories(dir / "appdata" / "decode-cache");
    std::ofstream(dir / "appdata" / "decode-cache" / "rec-2-0.wav") << "x";
    std::ofstream(recordings() / "notes.txt") << "x";
    // Each half of the name is checked: the prefix and the extension.
    const std::vector<std::string> near_names{"take.wav", "take-1-0.wav", "rec-1-0.txt"};
    for (const auto& name : near_names)
        std::ofstream(recordings() / name) << "x";
    // Each entry breaks one rule or more: a different folder, a wrong prefix or extension, a ".."
    // path that resolves to a sibling of the recordings folder, a relative path, and a subfolder.
    // The subfolder is never created, so the refusal cannot depend on it existing.
    for (const std::string bad :
         {(dir / "appdata" / "decode-cache" / "rec-2-0.wav").string(),
          (recordings() / "notes.txt").string(), (recordings() / "take.wav").string(),
          (recordings() / "take-1-0.wav").string(), (recordings() / "rec-1-0.txt").string(),
          (recordings() / ".." / "recordings" / ".." / "decode-cache" / "rec-2-0.wav").string(),
          std::string("rec-1-0.wav"), (recordings() / "sub" / "rec-1-0.wav").string()}) {
        auto reply = call(commands::delete_take_files, Json{{"paths", {kept.string(), bad}}});
        ASSERT_FALSE(reply) << bad;
        EXPECT_EQ(reply.error(), "不是录音文件: " + bad);
        EXPECT_TRUE(fs::exists(kept));
    }
    // The refused files must survive too, not just the valid one listed beside them.
    EXPECT_TRUE(fs::exists(dir / "appdata" / "decode-cache" / "rec-2-0.wav"));
    for (const auto& name : near_names)
        EXPECT_TRUE(fs::exists(recordings() / name)) << name;
}

TEST_F(TakeCommandsTest, ExportJoinsTheSegmentsUnderOneHeaderIntoAnApprovedFolder) {
    const auto a = segment("rec-1-0.wav", {1, 2, 3, 4});
    const auto b = segment("rec-1-1.wav", {5, 6});
    const fs::path out_dir = dir / "out";
    fs::create_directories(out_dir);
    // Without this the export is refused, as the last part of the next test shows.
    approved_dirs().remember(out_dir.string());
    const fs::path target = out_dir / "录音-0103-0905.wav";
    auto reply = call(commands::export_recording, Json{{"path", target.string()},
                                                       {"files", files({{a, 4}, {b, 2}})},
                                                       {"sample_rate", 8000},
                                                       {"channels", 1},
                                                       {"bit_depth", 16}});
    ASSERT_TRUE(reply) << reply.error();
    const auto bytes = read_file_bytes(target);
    // One header for the sum of both segments, 4 + 2 = 6 bytes, and not a copy of either segment's
    // own header.
    const auto header = wav_header_bytes(8000, 1, 16, 6);
    // 44 header bytes plus 6 bytes of samples. A segment header copied along by mistake would make
    // it 94.
    ASSERT_EQ(bytes.size(), 50u);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 44, bytes.end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(TakeCommandsTest, ExportFailsOnAShortSegmentAndOutsideApprovedFolders) {
    const auto a = segment("rec-1-0.wav", {1, 2});
    const fs::path out_dir = dir / "out";
    fs::create_directories(out_dir);
    approved_dirs().remember(out_dir.string());
    // The segment holds 2 bytes but is listed with 4, so the copy gets 2, then meets the end of
    // the file with 2 still to go.
    const Json args{{"path", (out_dir / "t.wav").string()},
                    {"files", files({{a, 4}})},
                    {"sample_rate", 8000},
                    {"channels", 1},
                    {"bit_depth", 16}};
    auto short_one = call(commands::export_recording, args);
    ASSERT_FALSE(short_one);
    EXPECT_EQ(short_one.error(), "录音分段不完整: " + a.string());
    // The header and the first 2 bytes precede the failure, yet no partial file may remain under
    // the target's name.
    EXPECT_FALSE(fs::exists(out_dir / "t.wav"));

    Json elsewhere = args;
    elsewhere["path"] = (dir / "t.wav").string();
    // The size is now the true one, which leaves the folder as the only reason to refuse.
    elsewhere["files"] = files({{a, 2}});
    auto refused = call(commands::export_recording, elsewhere);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "保存路径不在本次对话框选择的目录内，已拒绝写入");
}

TEST_F(TakeCommandsTest, ExportRefusesMoreThanOneHeaderCanDescribe) {
    const auto a = segment("rec-1-0.wav", {1, 2});
    const fs::path out_dir = dir / "out";
    fs::create_directories(out_dir);
    approved_dirs().remember(out_dir.string());
    // The limit is 4294967295 - 36 = 4294967259 bytes, so this is one too many. The file really
    // holds 2 bytes; getting the length error and not the incomplete-segment one shows that the
    // listed sizes are summed before any samples are read.
    auto reply = call(commands::export_recording, Json{{"path", (out_dir / "t.wav").string()},
                                                       {"files", files({{a, 4294967260ull}})},
                                                       {"sample_rate", 8000},
                                                       {"channels", 1},
                                                       {"bit_depth", 16}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "录音过长，无法写成一个 WAV 文件");
}

// What a kill leaves: the header still declares `declared` bytes, the file holds `samples`.
fs::path cut_short(const fs::path& path, std::uint32_t declared, std::size_t samples) {
    std::ofstream out(path, std::ios::binary);
    const auto header = wav_header_bytes(8000, 1, 16, declared);
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    out << std::string(samples, '\x01');
    return path;
}

TEST_F(TakeCommandsTest, RecoverListsEverySegmentInOrderWithItsHeaderRewrittenFromTheFileSize) {
    // Written later but named earlier: the order is that of the names.
    const auto second = cut_short(recordings() / "rec-1700000001000-1.wav", 0, 1001);
    const auto first = segment("rec-1700000000000-0.wav", {1, 2, 3, 4});
    // The header declares 400 bytes while 1000 are there, so a nonzero size in the header must not
    // be believed either.
    const auto other = cut_short(recordings() / "rec-1700000099000-0.wav", 400, 1000);
    cut_short(recordings() / "rec-1700000100000-0.wav", 0, 0); // no samples
    std::ofstream(recordings() / "rec-notes.txt") << "x";
    // The name passes as a segment's but the content is no WAV header, so it has to be left out
    // without failing the whole call.
    std::ofstream(recordings() / "rec-5-0.wav") << "not a wav header at all, forty-four bytes+";

    auto reply = call(commands::recover_takes);
    ASSERT_TRUE(reply) << reply.error();
    // Three of the six files: the empty segment, the text file and the one without a valid header
    // are missing.
    ASSERT_EQ(reply->size(), 3u) << reply->dump();
    const auto& r = *reply;
    EXPECT_EQ(r[0]["path"], first.string());
    EXPECT_EQ(r[0]["bytes"], 4);
    // The creation time and the index are the two numbers in the name: rec-1700000000000-0.wav
    // gives 1700000000000 and 0.
    EXPECT_EQ(r[0]["created_ms"], 1700000000000ull);
    EXPECT_EQ(r[0]["index"], 0);
    EXPECT_EQ(r[1]["path"], second.string());
    EXPECT_EQ(r[1]["index"], 1);
    // 1001 bytes at 16-bit mono: the last byte is half a frame.
    EXPECT_EQ(r[1]["bytes"], 1000);
    EXPECT_EQ(r[1]["sample_rate"], 8000);
    EXPECT_EQ(r[1]["channels"], 1);
    EXPECT_EQ(r[1]["bit_depth"], 16);
    EXPECT_EQ(r[2]["path"], other.string());
    EXPECT_EQ(r[2]["bytes"], 1000);
    // Recovery rewrites the files as well as reporting on them. Offset 40 holds the data size,
    // 1000 for both, and offset 4 holds that plus the 36 header bytes after it, 1036. The odd byte
    // of the 1001 is not counted.
    for (const auto& path : {second, other}) {
        const auto bytes = read_file_bytes(path);
        EXPECT_EQ(le32(bytes, 40), 1000u) << path;
        EXPECT_EQ(le32(bytes, 4), 1036u) << path;
    }
}

TEST_F(TakeCommandsTest, RecoverLeavesOutTheRecordingStillOpen) {
    const auto old = cut_short(recordings() / "rec-1-0.wav", 0, 10);
    ASSERT_TRUE(start()) << "start";
    // A tenth of a second of audio, so the open segment is not left out merely for having no
    // samples.
    deliver(std::vector<float>(800, 0.25f));
    auto reply = call(commands::recover_takes);
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->size(), 1u) << reply->dump();
    EXPECT_EQ((*reply)[0]["path"], old.string());
    ASSERT_TRUE(stop());
    // Once stopped, the same recording is listed beside the old one, so it was being open that
    // kept it out.
    EXPECT_EQ(call(commands::recover_takes)->size(), 2u);
}

} // namespace
} // namespace lumaro::testing
