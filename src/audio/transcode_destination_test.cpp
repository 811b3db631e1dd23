/*
 * Checks where a converted file may be saved, which name it gets, and that a refusal changes
 * nothing on disk. The fixture builds a small tree with an approved folder, a folder that was
 * never approved and a source file, and the table test rebuilds that tree for each row. Folder
 * listings taken before and after a save show stray or missing entries, and file contents show
 * whether something was overwritten or written through a link. Further tests cover expired
 * approval, a full range of numbers, a large source and a missing one.
 */
#include "audio/transcode_destination.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <unistd.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

// Expected for a folder never approved, for a link that leads out of an approved one, and for an
// approval that has expired.
constexpr const char* kRefused = "保存路径不在本次对话框选择的目录内，已拒绝写入";

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Lists the direct entries by name. A set makes two listings comparable, as directory iteration
// has no fixed order.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(NumberedFileName, TheNumberGoesBeforeTheLastExtension) {
    const struct {
        const char* name;
        int number;
        const char* expected;
    } cases[] = {
        {"Vows.mp3", 1, "Vows.mp3"},         {"Vows.mp3", 2, "Vows (2).mp3"},
        {"a.b.flac", 3, "a.b (3).flac"},     {"noext", 2, "noext (2)"},
        {"trail.", 2, "trail. (2)"},         {".mp3", 2, " (2).mp3"},
        {"开场.wav", 999, "开场 (999).wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered_file_name(c.name, c.number), c.expected) << c.name << " " << c.number;
}

class SaveTranscodedCopyTest : public ::testing::Test {
  protected:
    // The process id keeps test processes that run at the same time apart. The paths below are
    // built from root, so it has to be declared before them.
    fs::path root =
        fs::temp_directory_path() / ("lumaro-destination-" + std::to_string(::getpid()));
    fs::path out = root / "Out";
    fs::path outside = root / "Outside";
    fs::path source = root / "cache" / "out-1.mp3";
    ApprovedDirQueue queue;

    void SetUp() override {
        // Clears what an interrupted run with the same process id may have left.
        fs::remove_all(root);
        fs::create_directories(out / "Live");
        fs::create_directories(outside);
        fs::create_directories(source.parent_path());
        put(source, "converted bytes");
        // Out is the one folder approved here; Outside exists but stays unapproved.
        queue.remember(out.string());
    }
    void TearDown() override { fs::remove_all(root); }

    Result<std::string> save(const std::string& folder, const std::string& name) {
        return save_transcoded_copy(queue, folder, name, source);
    }
};

TEST_F(SaveTranscodedCopyTest, WhereACopyMayGoAndUnderWhichName) {
    const struct {
        const char* what;
        // Sets up what already stands in the folders; nullptr leaves the fresh tree as it is.
        std::function<void(const fs::path& out, const fs::path& outside)> prepare;
        std::string folder; // relative to the test's root
        std::string name;
        std::string written; // relative to the test's root; empty when refused
        std::string error;
    } cases[] = {
        {"approved folder", nullptr, "Out", "Vows.mp3", "Out/Vows.mp3", ""},
        {"trailing separator", nullptr, "Out/", "Vows.mp3", "Out/Vows.mp3", ""},
        {"folder below an approved one", nullptr, "Out/Live", "Vows.mp3", "Out/Live/Vows.mp3", ""},
        {"unapproved folder", nullptr, "Outside", "Vows.mp3", "", kRefused},
        {"folder link leading out",
         [](const fs::path& out, const fs::path& outside) {
             fs::create_directory_symlink(outside, out / "away");
         },
         "Out/away", "Vows.mp3", "", kRefused},
        {"missing folder", nullptr, "Out/missing", "Vows.mp3", "",
         "保存目录不存在或不可访问: No such file or directory (os error 2)"},
        {"name with a slash", nullptr, "Out", "../Outside/Vows.mp3", "",
         "保存文件名不合法: ../Outside/Vows.mp3"},
        {"name with a backslash", nullptr, "Out", "..\\Vows.mp3", "",
         "保存文件名不合法: ..\\Vows.mp3"},
        {"name ..", nullptr, "Out", "..", "", "保存文件名不合法: .."},
        {"name .", nullptr, "Out", ".", "", "保存文件名不合法: ."},
        {"empty name", nullptr, "Out", "", "", "保存文件名不合法: "},
        {"name with NUL", nullptr, "Out", std::string("a\0b.mp3", 7), "",
         "保存文件名不合法: " + std::string("a\0b.mp3", 7)},
        {"existing file",
         [](const fs::path& out, const fs::path& outside) { put(out / "Vows.mp3", "keep me"); },
         "Out", "Vows.mp3", "Out/Vows (2).mp3", ""},
        {"existing file and its next number",
         [](const fs::path& out, const fs::path& outside) {
             // Names 1 and 2 are both taken, so the copy has to land on number 3.
             put(out / "Vows.mp3", "keep me");
             put(out / "Vows (2).mp3", "keep me");
         },
         "Out", "Vows.mp3", "Out/Vows (3).mp3", ""},
        {"folder of that name",
         [](const fs::path& out, const fs::path& outside) {
             fs::create_directory(out / "Vows.mp3");
         },
         "Out", "Vows.mp3", "Out/Vows (2).mp3", ""},
        {"link in place",
         [](const fs::path& out, const fs::path& outside) {
             // Writing through the link would change this file outside the approved folder, which
             // the content check further down would show.
             put(outside / "victim.mp3", "keep me");
             fs::create_symlink(outside / "victim.mp3", out / "Vows.mp3");
         },
         "Out", "Vows.mp3", "Out/Vows (2).mp3", ""},
        {"dangling link in place",
         [](const fs::path& out, const fs::path& outside) {
             // The link's target does not exist, so a check that follows links would call the name
             // free; creating through it would add "nothing.mp3" to Outside and change that
             // listing.
             fs::create_symlink(outside / "nothing.mp3", out / "Vows.mp3");
         },
         "Out", "Vows.mp3", "Out/Vows (2).mp3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's SetUp runs once per test, not once per row, so the tree is rebuilt by hand
        // to keep one row's files from taking names in the next.
        TearDown();
        SetUp();
        if (c.prepare)
            c.prepare(out, outside);
        // Listed after prepare, so that the row's own files and links are part of the expected
        // state.
        const auto before_out = entries(out);
        const auto before_outside = entries(outside);
        // Joining as text keeps the slash of "Out/", and the path returned must still hold a
        // single separator.
        auto saved = save((root / c.folder).string(), c.name);
        if (c.written.empty()) {
            ASSERT_FALSE(saved.ok()) << *saved;
            EXPECT_EQ(saved.error(), c.error);
            EXPECT_EQ(entries(out), before_out);
        } else {
            ASSERT_TRUE(saved.ok()) << saved.error();
            EXPECT_EQ(*saved, (root / c.written).string());
            EXPECT_EQ(read_all(root / c.written), "converted bytes");
        }
        // Holds for successful rows too: a save into Out never adds or removes anything in
        // Outside.
        EXPECT_EQ(entries(outside), before_outside);
        if (fs::exists(outside / "victim.mp3"))
            EXPECT_EQ(read_all(outside / "victim.mp3"), "keep me");
        // Whatever stood at the first name is left as it was.
        if (c.written != "Out/Vows.mp3" &&
            fs::is_regular_file(fs::symlink_status(out / "Vows.mp3")))
            EXPECT_EQ(read_all(out / "Vows.mp3"), "keep me");
    }
}

TEST_F(SaveTranscodedCopyTest, ABlankFolderIsRefused) {
    auto saved = save("  ", "Vows.mp3");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "保存路径为空");
}

TEST_F(SaveTranscodedCopyTest, AnExpiredApprovalRefusesTheWrite) {
    // The queue reads the time from a callback, so the test can move two hours ahead without
    // waiting.
    auto now = ApprovedDirQueue::Clock::time_point(std::chrono::hours(1000));
    ApprovedDirQueue aging([&now] { return now; });
    aging.remember(out.string());
    now += std::chrono::seconds(7200);
    auto saved = save_transcoded_copy(aging, out.string(), "Vows.mp3", source);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), kRefused);
    // "Live" comes from SetUp; no partly written file stands beside it.
    EXPECT_TRUE(entries(out) == std::set<std::string>{"Live"});
}

TEST_F(SaveTranscodedCopyTest, ACrowdedFolderIsReportedAfterTheLastNumber) {
    put(out / "Vows.mp3", "");
    // With the plain name this takes 999 names, each one that kMaxSaveNameNumber allows.
    for (int number = 2; number <= 999; ++number)
        put(out / ("Vows (" + std::to_string(number) + ").mp3"), "");
    auto saved = save(out.string(), "Vows.mp3");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "同名文件过多，请换一个文件夹");
    // The 999 files and the folder "Live": the failed save added nothing.
    EXPECT_EQ(entries(out).size(), 1000u);
}

TEST_F(SaveTranscodedCopyTest, ALargeResultArrivesWhole) {
    // 48 MiB, many times the 1 MiB buffer of the plain read and write.
    std::string big(48 << 20, '\0');
    // The cast keeps bits 24 to 31 of the product, so byte 1 is 0x9E and byte 2 is 0x3C.
    // Neighbouring megabytes differ, and a block that is repeated or out of place shows up.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 2654435761u >> 24);
    put(source, big);
    auto saved = save(out.string(), "Long.wav");
    ASSERT_TRUE(saved.ok()) << saved.error();
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both large strings on a mismatch.
    EXPECT_TRUE(read_all(*saved) == big);
}

TEST_F(SaveTranscodedCopyTest, AMissingSourceIsAnIoError) {
    fs::remove(source);
    auto saved = save(out.string(), "Vows.mp3");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
    // The source is opened before the first name is tried, so no empty file is left behind.
    EXPECT_TRUE(entries(out) == std::set<std::string>{"Live"});
}

} // namespace
} // namespace lumaro
