/*
 * Tests the name helpers, then saving and reserving in real temporary folders, and last the
 * command that wraps the save. The helper tests are plain tables; the folder tests also look at
 * what is on disk afterwards, since a refusal must leave nothing behind and a taken name must keep
 * its content.
 */
#include "app/test_env.h"
#include "commands/downloads_save.h"
#include "commands/file_test_support.h"
#include "commands/shell_commands.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using lumaro::testing::bytes_of;
using lumaro::testing::names_in;
using lumaro::testing::read_text;
using lumaro::testing::TempFolder;
using lumaro::testing::write_text;
using Names = std::vector<std::string>;

TEST(DownloadsNames, CleaningReplacesTheNineCharactersOnly) {
    struct Case {
        const char* name;
        const char* cleaned;
    };
    // Spaces, tabs and control bytes stay, and so does "..": cleaning only replaces, and refusing
    // a name is left to the save.
    const Case cases[] = {
        {"开场 12:30.mp3", "开场 12_30.mp3"},
        {"a/b\\c.mp3", "a_b_c.mp3"},
        {"\"*/:<>?\\|", "_________"},
        {" a\tb\x01.txt ", " a\tb\x01.txt "},
        {"..", ".."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_file_name(c.name), c.cleaned) << c.name;
}

TEST(DownloadsNames, NumberGoesBeforeTheLastDot) {
    struct Case {
        const char* name;
        int number;
        const char* numbered;
    };
    // "notes" has no dot, so the number goes at the end. In "a." the dot is the last character, so
    // the number lands before it and the name still ends in a dot.
    const Case cases[] = {
        {"song.mp3", 0, "song.mp3"}, {"song.mp3", 1, "song-1.mp3"}, {"song.mp3", 2, "song-2.mp3"},
        {"notes", 1, "notes-1"},     {"a.b.c", 1, "a.b-1.c"},       {"a.", 9999, "a-9999."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbered_name(c.name, c.number), c.numbered) << c.name << " " << c.number;
}

class SaveToDownloadsTest : public ::testing::Test {
  protected:
    TempFolder root{"downloads"};
    // Built from root, which must therefore be declared first.
    std::optional<std::string> downloads = root.path.string();

    Result<std::string> save(const std::string& name, const std::string& content = "data") {
        // The bytes are a temporary that lives until the call returns, which is long enough for
        // the span it is passed as.
        return save_to_downloads_folder(downloads, name, bytes_of(content));
    }
};

TEST_F(SaveToDownloadsTest, RefusalsInOrder) {
    struct Case {
        std::string name;
        std::string content;
        std::optional<std::string> folder;
        std::string error;
    };
    const std::string dl = root.path.string();
    // Rows with more than one fault fix the order: empty data is reported before a bad name, and a
    // bad name before an unknown folder. The name with a NUL byte is given its length of 7,
    // because a plain literal would end at "a". The name of 300 letters is over the usual limit of
    // 255 bytes.
    const Case cases[] = {
        {"a.mp3", "", dl, "文件数据为空"},
        {"", "", std::nullopt, "文件数据为空"},
        {"", "x", dl, "文件名不合法"},
        {"   ", "x", dl, "文件名不合法"},
        {"\u3000\u2028", "x", dl, "文件名不合法"},
        {".", "x", dl, "文件名不合法"},
        {"..", "x", dl, "文件名不合法"},
        {".hidden.mp3", "x", dl, "文件名不合法"},
        {".", "x", std::nullopt, "文件名不合法"},
        {"a.mp3", "x", std::nullopt, "无法定位下载目录: unknown path"},
        {"a.mp3", "x", dl + "/missing", "写入下载目录失败: No such file or directory (os error 2)"},
        {std::string(300, 'a'), "x", dl,
         "写入下载目录失败: 文件名或路径太长，请换一个短一些的名字"},
        {std::string("a\0b.mp3", 7), "x", dl, "写入下载目录失败: Invalid argument (os error 22)"},
    };
    for (const auto& c : cases) {
        auto r = save_to_downloads_folder(c.folder, c.name, bytes_of(c.content));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    EXPECT_TRUE(names_in(root.path).empty());
}

TEST_F(SaveToDownloadsTest, TakenNamesGetTheNextNumber) {
    struct Case {
        Names present;
        std::string name;
        std::string written;
    };
    // With "song.mp3" and "song-2.mp3" present the result is "song-1.mp3": the first gap is used,
    // not the number after the highest. The last row shows that the cleaned name is the one that
    // has to be free.
    const Case cases[] = {
        {{}, "song.mp3", "song.mp3"},
        {{"song.mp3"}, "song.mp3", "song-1.mp3"},
        {{"song.mp3", "song-1.mp3"}, "song.mp3", "song-2.mp3"},
        {{"song.mp3", "song-2.mp3"}, "song.mp3", "song-1.mp3"},
        {{"notes"}, "notes", "notes-1"},
        {{"a.b.c"}, "a.b.c", "a.b-1.c"},
        {{"12_30.mp3"}, "12:30.mp3", "12_30-1.mp3"},
    };
    for (const auto& c : cases) {
        // Removed at the end of each round, so the next case starts empty although the folder name
        // is the same.
        TempFolder dl{"downloads-numbers"};
        for (const auto& name : c.present)
            write_text(dl.path / name, "old");
        auto r = save_to_downloads_folder(dl.path.string(), c.name, bytes_of("new"));
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(*r, dl / c.written);
        EXPECT_EQ(read_text(dl.path / c.written), "new");
        for (const auto& name : c.present)
            EXPECT_EQ(read_text(dl.path / name), "old") << name;
    }
}

TEST_F(SaveToDownloadsTest, FoldersAndLinksCountAsTaken) {
    fs::create_directory(root.path / "song.mp3");
    // The link leads nowhere, so a check that follows links would call the name free, and writing
    // through it would create elsewhere.mp3.
    fs::create_symlink(root.path / "elsewhere.mp3", root.path / "song-1.mp3");
    fs::create_symlink(root.path / "song.mp3", root.path / "song-2.mp3");
    auto r = save("song.mp3", "new");
    ASSERT_TRUE(r.ok()) << r.error();
    // The folder, the dangling link and the link to a folder take the plain name and the numbers 1
    // and 2.
    EXPECT_EQ(*r, root / "song-3.mp3");
    EXPECT_FALSE(fs::exists(root.path / "elsewhere.mp3"));
    EXPECT_TRUE(fs::is_directory(root.path / "song.mp3"));
}

TEST_F(SaveToDownloadsTest, AllNumbersTakenWritesNothing) {
    write_text(root.path / "song.mp3", "0");
    // Together with the plain name this fills all 10000 candidates.
    for (int n = 1; n <= kMaxNameNumber; ++n)
        write_text(root.path / ("song-" + std::to_string(n) + ".mp3"), "old");
    const auto before = names_in(root.path);
    auto r = save("song.mp3", "new");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "文件名冲突次数过多，请清理下载目录后重试");
    EXPECT_EQ(names_in(root.path), before);
    EXPECT_EQ(read_text(root.path / "song-9999.mp3"), "old");

    // With just the last number free the save works again, so 9999 itself is still tried.
    fs::remove(root.path / "song-9999.mp3");
    ASSERT_TRUE(save("song.mp3", "new").ok());
    EXPECT_EQ(read_text(root.path / "song-9999.mp3"), "new");
}

TEST_F(SaveToDownloadsTest, ReservingMakesAnEmptyFileUnderAFreeName) {
    write_text(root.path / "歌单包.zip", "old");
    auto first = reserve_in_downloads_folder(downloads, "歌单包.zip");
    // The first reservation is an empty file, yet it already counts as taken, so the second gets
    // number 2.
    auto second = reserve_in_downloads_folder(downloads, "歌单包.zip");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, root / "歌单包-1.zip");
    EXPECT_EQ(*second, root / "歌单包-2.zip");
    EXPECT_EQ(read_text(root.path / "歌单包-1.zip"), "");
    EXPECT_EQ(read_text(root.path / "歌单包.zip"), "old");
    // Reserving applies the same name rules as saving.
    auto refused = reserve_in_downloads_folder(downloads, ".x");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "文件名不合法");
}

TEST(SaveToDownloadsCommand, RepliesTheWrittenPath) {
    TempFolder root{"downloads-command"};
    lumaro::testing::TestServices services;
    RecorderState recorder;
    CommandEnv env{.paths = {.downloads = root.path},
                   .recorder = recorder,
                   .events = services,
                   .workers = services,
                   .dialogs = services};
    // The numbers 104 and 105 are the bytes of "hi", and the slash in the name becomes "_".
    CommandRequest request{"save_to_downloads", {{"name", "a/b.txt"}, {"data", {104, 105}}}};
    auto r = commands::save_to_downloads(request, env);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, root / "a_b.txt");
    EXPECT_EQ(read_text(root.path / "a_b.txt"), "hi");

    // The data is valid here, so the missing name is the one fault to report.
    CommandRequest no_name{"save_to_downloads", {{"data", {1}}}};
    EXPECT_EQ(commands::save_to_downloads(no_name, env).error(),
              "invalid args `name` for command `save_to_downloads`: command save_to_downloads "
              "missing required key name");
}

} // namespace
} // namespace lumaro
