/*
 * Tests the notes of replacing writes on real folders: files that look like leftovers are planted
 * in a host folder, a write is noted and then cut short or ended, and a sweep follows. Together
 * the tests show that a standing note, not the file name alone, decides whether a leftover goes.
 */
#include "commands/unfinished_writes.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace lumaro {
namespace {

namespace fs = std::filesystem;

class UnfinishedWrites : public ::testing::Test {
  protected:
    fs::path root =
        fs::temp_directory_path() /
        ("unfinished-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::path host = root / "导出";
    AppPaths paths{.app_data = root / "appdata"};

    // Only the host folder is made here; the data folder is left to the code under test.
    void SetUp() override { fs::create_directories(host); }
    void TearDown() override { fs::remove_all(root); }

    fs::path file(const std::string& name) {
        std::ofstream(host / name) << "x";
        return host / name;
    }
};

TEST_F(UnfinishedWrites, TheNextStartRemovesWhatAWriteCutShortLeftAndNothingElse) {
    const auto part = file(".lumaro-0123456789abcdef.part");
    // Beside the write's own target, these miss the swept form in one way each: too few digits, a
    // final g that is not hex, and text before the dot.
    const std::vector<fs::path> kept = {file("婚礼.wav"), file(".lumaro-short.part"),
                                        file(".lumaro-0123456789abcdeg.part"),
                                        file("x.lumaro-0123456789abcdef.part")};
    // The program ends midway: the note is never taken back.
    auto write = std::make_unique<std::optional<UnfinishedWrite>>();
    write->emplace(paths, (host / "婚礼.wav").string());
    // Giving up ownership leaks the object, so its destructor never runs and the note stays.
    write.release();
    sweep_unfinished_writes(paths);
    EXPECT_FALSE(fs::exists(part));
    for (const auto& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_TRUE(fs::is_empty(paths.app_data.value() / "unfinished-writes"));
}

TEST_F(UnfinishedWrites, AWriteThatEndsTakesItsNoteBack) {
    const auto part = file(".lumaro-0123456789abcdef.part");
    { UnfinishedWrite write(paths, (host / "a.wav").string()); }
    sweep_unfinished_writes(paths);
    EXPECT_TRUE(fs::exists(part)); // not this program's leftover as far as any note says
}

} // namespace
} // namespace lumaro
