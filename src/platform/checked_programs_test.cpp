/*
 * Tests when a passed check is remembered, using two small scripts in a folder named after the
 * process id. The table tests call SetUp again for each case, so a change made by one case cannot
 * reach the next. A settle time of zero is used wherever a fresh file should count as settled.
 */
#include "platform/checked_programs.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class CheckedProgramsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears what an earlier case or an interrupted run left, since SetUp also runs inside the
        // loops.
        fs::remove_all(dir);
        fs::create_directories(dir);
        write(program, "#!/bin/sh\n");
        // Both files hold the same text, so size and content cannot tell them apart.
        write(other, "#!/bin/sh\n");
    }
    void TearDown() override { fs::remove_all(dir); }
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir = fs::temp_directory_path() / ("lumaro-checked-" + std::to_string(::getpid()));
    fs::path program = dir / "program";
    fs::path other = dir / "other";
};

TEST_F(CheckedProgramsTest, APassIsRememberedUntilTheFileChanges) {
    // Each change happens after a pass. Reading leaves the stored fields alone, since the access
    // time is not among them. Renaming the other file over the program keeps path and size but
    // brings another inode.
    const struct {
        const char* name;
        std::function<void(const fs::path& program, const fs::path& other)> change;
        bool remembered;
    } cases[] = {
        {"unchanged", [](const fs::path&, const fs::path&) {}, true},
        {"read", [](const fs::path& p, const fs::path&) { std::ifstream(p).get(); }, true},
        {"grown",
         [](const fs::path& p, const fs::path&) { std::ofstream(p, std::ios::app) << "x"; }, false},
        {"replaced by another file", [](const fs::path& p, const fs::path& o) { fs::rename(o, p); },
         false},
        {"made unrunnable",
         [](const fs::path& p, const fs::path&) {
             // Alters the mode and the change time, while size and modification time stay as they
             // were.
             fs::permissions(p, fs::perms::owner_exec, fs::perm_options::remove);
         },
         false},
        {"removed", [](const fs::path& p, const fs::path&) { fs::remove(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A file made by a stream has no execute bit, so without this the case that removes it
        // would change nothing.
        fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
        CheckedPrograms checked(0s);
        int runs = 0;
        EXPECT_TRUE(checked.check(program, [&] { return ++runs, true; }));
        c.change(program, other);
        EXPECT_EQ(checked.remembers(program), c.remembered);
        // Still one run: asking whether a program is remembered does not run the check.
        EXPECT_EQ(runs, 1);
        // A pass belongs to the path that was checked, not to its neighbour.
        EXPECT_FALSE(checked.remembers(other));
    }
}

// The verdict and the memory are separate: two of these cases return true to the caller and still
// leave nothing remembered.
TEST_F(CheckedProgramsTest, WhatIsNeverRemembered) {
    const struct {
        const char* name;
        std::chrono::seconds settle;
        std::function<bool(const fs::path& program)> check;
        bool verdict;
    } cases[] = {
        {"a failed check", 0s, [](const fs::path&) { return false; }, false},
        {"a file changed while checked", 0s,
         [](const fs::path& p) {
             // Grows the file from 10 to 11 bytes between the two stat calls, so the identities
             // before and after differ.
             std::ofstream(p, std::ios::app) << "x";
             return true;
         },
         true},
        {"a file changed just before its check", std::chrono::hours(1),
         [](const fs::path&) { return true; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // With a settle of one hour, the file written a moment ago in SetUp is far too new to be
        // stored.
        CheckedPrograms checked(c.settle);
        EXPECT_EQ(checked.check(program, [&] { return c.check(program); }), c.verdict);
        EXPECT_FALSE(checked.remembers(program));
    }
    // A path without a file has no identity to store, yet the check still runs and its verdict is
    // returned.
    CheckedPrograms checked(0s);
    EXPECT_TRUE(checked.check(dir / "missing", [] { return true; }));
    EXPECT_FALSE(checked.remembers(dir / "missing"));
}

// Three checks in a row on an unchanged file: the failure in the middle must erase the first pass,
// and the third must be able to store a new one.
TEST_F(CheckedProgramsTest, ACheckThatFailsForgetsAnEarlierPass) {
    CheckedPrograms checked(0s);
    ASSERT_TRUE(checked.check(program, [] { return true; }));
    ASSERT_TRUE(checked.remembers(program));
    EXPECT_FALSE(checked.check(program, [] { return false; }));
    EXPECT_FALSE(checked.remembers(program));
    EXPECT_TRUE(checked.check(program, [] { return true; }));
    EXPECT_TRUE(checked.remembers(program));
}

// The pass is stored under the link's path but with the identity of the target, because stat
// follows links. Pointing the link at the other file therefore ends the match, though neither file
// changed.
TEST_F(CheckedProgramsTest, ALinkIsRememberedWithTheFileItLeadsTo) {
    const fs::path link = dir / "link";
    fs::create_symlink(program, link);
    CheckedPrograms checked(0s);
    ASSERT_TRUE(checked.check(link, [] { return true; }));
    EXPECT_TRUE(checked.remembers(link));
    fs::remove(link);
    fs::create_symlink(other, link);
    EXPECT_FALSE(checked.remembers(link));
}

} // namespace
} // namespace lumaro
