/*
 * Checks folder_contains and the queue of approved folders against real folders in a temporary
 * directory and a clock moved by hand. A test approves folders with remember, asks approves about
 * a resolved path, and reads size to see what the check dropped. Expiry shows up at approves and
 * not at remember, so the order of pushes, clock moves and checks matters in these tests.
 */
#include "commands/approved_dir_queue.h"
#include "commands/file_test_support.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using lumaro::testing::ManualClock;
using lumaro::testing::TempFolder;
using std::chrono::seconds;

// fs::canonical throws for a path that does not exist, so the folder must be made first. The queue
// is asked about resolved paths, as the guarded writes do.
std::string canonical(const std::string& path) {
    return fs::canonical(path).string();
}

TEST(FolderContains, WholeComponentsOnly) {
    struct Case {
        const char* outer;
        const char* inner;
        bool contains;
    };
    // "/home/u/Music2" begins with the text "/home/u/Music" but is another folder, so a bare
    // prefix comparison would fail here. The root already ends in its separator and must still
    // contain "/home".
    const Case cases[] = {
        {"/home/u/Music", "/home/u/Music", true},
        {"/home/u/Music", "/home/u/Music/Live", true},
        {"/home/u/Music", "/home/u/Music/Live/2024", true},
        {"/home/u/Music", "/home/u/Music2", false},
        {"/home/u/Music", "/home/u/Musi", false},
        {"/home/u/Music", "/home/u", false},
        {"/home/u/Music", "/home/u/music", false},
        {"/", "/", true},
        {"/", "/home", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder_contains(c.outer, c.inner), c.contains) << c.outer << " / " << c.inner;
}

class ApprovedDirQueueTest : public ::testing::Test {
  protected:
    TempFolder root{"approved"};
    ManualClock clock;
    // The source points into clock, so clock is declared before the queue that reads it.
    ApprovedDirQueue queue{clock.source()};

    std::string folder(const std::string& name) {
        fs::create_directories(root.path / name);
        return root / name;
    }
};

TEST_F(ApprovedDirQueueTest, ApprovalCoversTheFolderAndEveryExistingFolderBelow) {
    const auto music = folder("Music");
    folder("Music/Live/2024");
    folder("Music2");
    queue.remember(music);
    EXPECT_TRUE(queue.approves(canonical(music)));
    EXPECT_TRUE(queue.approves(canonical(root / "Music/Live")));
    EXPECT_TRUE(queue.approves(canonical(root / "Music/Live/2024")));
    EXPECT_FALSE(queue.approves(canonical(root / "Music2")));
    EXPECT_FALSE(queue.approves(canonical(root.path.string())));
}

TEST_F(ApprovedDirQueueTest, ThirtyThirdApprovalPushesOutTheFirst) {
    std::vector<std::string> dirs;
    // The queue holds 32 entries: the push of d32 drops d0, and d1 to d32 remain.
    for (int i = 0; i < 33; ++i) {
        dirs.push_back(folder("d" + std::to_string(i)));
        queue.remember(dirs.back());
    }
    EXPECT_EQ(queue.size(), 32u);
    EXPECT_FALSE(queue.approves(canonical(dirs[0])));
    for (int i = 1; i < 33; ++i)
        EXPECT_TRUE(queue.approves(canonical(dirs[i]))) << i;
}

TEST_F(ApprovedDirQueueTest, SameFolderTwiceIsTwoEntries) {
    const auto music = folder("Music");
    queue.remember(music);
    clock.now += seconds(3600);
    queue.remember(music);
    EXPECT_EQ(queue.size(), 2u);
    // The first expires; the second still approves for its own two hours.
    clock.now += seconds(3600);
    // The entries are now 7200 and 3600 seconds old. Remembering the folder again did not renew
    // the first one.
    EXPECT_TRUE(queue.approves(canonical(music)));
    EXPECT_EQ(queue.size(), 1u);
}

TEST_F(ApprovedDirQueueTest, EntriesAgeAtTheCheckNotAtThePush) {
    struct Case {
        seconds age;
        bool approved;
        std::size_t left; // entries after the check
    };
    const Case cases[] = {
        {seconds(0), true, 1},
        {seconds(7199), true, 1},
        {seconds(7200), false, 0},
        {seconds(90000), false, 0},
        // A stamp later than now has no age yet: it stays and approves.
        {seconds(-5), true, 1},
    };
    const auto music = folder("Music");
    for (const auto& c : cases) {
        // A queue of its own keeps entries left by one case out of the next case's counts.
        ApprovedDirQueue q{clock.source()};
        const auto start = clock.now;
        q.remember(music);
        clock.now = start + c.age;
        q.remember(folder("Other")); // a push never ages anything
        EXPECT_EQ(q.size(), 2u) << c.age.count();
        EXPECT_EQ(q.approves(canonical(music)), c.approved) << c.age.count();
        // "Other" was pushed at the time of the check, so its age is zero and it stays: that is
        // the extra one. At 7200 seconds the size goes from 2 to 1.
        EXPECT_EQ(q.size(), c.left + 1) << c.age.count();
        clock.now = start;
    }
}

TEST_F(ApprovedDirQueueTest, ResolvesEntriesAtTheCheck) {
    const auto music = folder("Music");
    const auto outside = folder("Outside");
    fs::create_directory_symlink(music, root.path / "music-link");
    fs::create_directory_symlink(outside, root.path / "Music/escape");

    // An approval made through a link covers the folder it leads to.
    queue.remember(root / "music-link");
    EXPECT_TRUE(queue.approves(canonical(music)));
    // A link inside the approved folder that leads out resolves to where it leads.
    EXPECT_FALSE(queue.approves(canonical(root / "Music/escape")));
}

TEST_F(ApprovedDirQueueTest, MovedFolderIsSkippedAndKept) {
    const auto music = folder("Music");
    queue.remember(music);
    fs::rename(music, root.path / "Renamed");
    // The remembered path leads to no folder now, so the entry matches nothing, yet the check does
    // not drop it.
    EXPECT_FALSE(queue.approves(canonical(root / "Renamed")));
    EXPECT_EQ(queue.size(), 1u);
    // Back in its place, the approval counts again.
    fs::rename(root.path / "Renamed", music);
    EXPECT_TRUE(queue.approves(canonical(music)));
}

} // namespace
} // namespace lumaro
