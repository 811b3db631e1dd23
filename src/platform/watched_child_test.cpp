/*
 * Runs real /bin/sh children through run_watched and WatchedChild::start and checks what comes
 * back: exit code, captured output, the tail of the error stream and the stalled flag. The tests
 * on process groups let the shell write its own pid to a file. That pid doubles as the group id,
 * so it can be probed with killpg once the child should be gone.
 */
#include "platform/watched_child.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace lumaro {
namespace {

using namespace std::chrono_literals;

// Killed processes linger as zombies until reaped, so the group may take a moment to vanish.
bool group_gone(pid_t group) {
    // Signal 0 delivers nothing and just asks whether the group exists. 300 probes 10 ms apart
    // give it about three seconds, far less than the 30 second sleeps in the scripts, so a sleep
    // that ran out by itself cannot pass for a kill.
    for (int i = 0; i < 300; ++i) {
        if (::killpg(group, 0) == -1 && errno == ESRCH)
            return true;
        ::usleep(10000);
    }
    return false;
}

Result<ChildExit> sh(const std::string& script, ChildOptions options = {}) {
    return run_watched({"/bin/sh", "-c", script}, options);
}

TEST(WatchedChild, ExitCodes) {
    // The last script ends its own shell with a signal, so there is no exit status to report and
    // the code is -1. That is still an ok result and not a stall.
    const struct {
        const char* script;
        int exit_code;
    } cases[] = {
        {"exit 0", 0}, {"exit 1", 1}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", -1},
    };
    for (const auto& c : cases) {
        auto r = sh(c.script);
        ASSERT_TRUE(r.ok()) << c.script << ": " << r.error();
        EXPECT_EQ(r->exit_code, c.exit_code) << c.script;
        EXPECT_FALSE(r->stalled) << c.script;
    }
}

TEST(WatchedChild, CapturesStandardOutputOnlyWhenAsked) {
    // The doubled backslash hands printf a literal \n to expand. printf adds no final newline
    // while echo does, hence the difference between the two expected texts.
    auto captured = sh("printf 'line 1\\nline 2'; echo oops >&2", {.capture_out = true});
    ASSERT_TRUE(captured.ok());
    EXPECT_EQ(captured->out, "line 1\nline 2");
    EXPECT_EQ(captured->err_tail, "oops\n");

    auto discarded = sh("printf 'line 1'");
    ASSERT_TRUE(discarded.ok());
    EXPECT_EQ(discarded->out, "");
}

TEST(WatchedChild, ChattyStandardErrorIsDrainedAndOnlyItsEndKept) {
    // Far more than a pipe holds: a child whose error stream is not read would block forever.
    auto r = sh("head -c 20000000 /dev/zero >&2; printf END >&2; exit 7");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->exit_code, 7);
    // The kept tail is the last 4096 bytes: 4093 zeros followed by END.
    EXPECT_EQ(r->err_tail.size(), 4096u);
    EXPECT_TRUE(r->err_tail.ends_with("END"));
}

TEST(WatchedChild, SilentChildIsKilledWithItsProcessGroup) {
    const auto pid_file = std::filesystem::temp_directory_path() /
                          ("lumaro-watched-" + std::to_string(::getpid()) + ".pid");
    auto r =
        sh("echo $$ > '" + pid_file.string() + "'; sleep 30; exit 0", {.inactivity_limit = 300ms});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->stalled);
    EXPECT_EQ(r->exit_code, -1);
    pid_t group = 0;
    // If the file is missing or empty, group stays 0 or becomes 0. The assertion below has to stop
    // that, because killpg with 0 addresses the test's own group.
    std::ifstream(pid_file) >> group;
    std::filesystem::remove(pid_file);
    ASSERT_GT(group, 0);
    // The shell's "sleep" was in the same group and went with it.
    EXPECT_TRUE(group_gone(group));
}

TEST(WatchedChild, TheLimitIsOnSilenceNotOnRunningTime) {
    // Eight ticks 0.1 s apart take at least 0.8 s, longer than the 500 ms limit, while each pause
    // stays well under it.
    auto r = sh("for i in 1 2 3 4 5 6 7 8; do echo tick >&2; sleep 0.1; done",
                {.inactivity_limit = 500ms});
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->stalled);
    EXPECT_EQ(r->exit_code, 0);
}

TEST(WatchedChild, AnEndedChildIsNotHeldUpByWhatItLeftRunning) {
    // The background sleep keeps the error pipe open; the child itself has ended.
    auto r = sh("sleep 30 & exit 4", {.inactivity_limit = 500ms});
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->stalled);
    EXPECT_EQ(r->exit_code, 4);
}

TEST(WatchedChild, StartFailures) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("lumaro-watched-start-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A file made by ofstream gets no execute bit, so starting it fails with EACCES, which is
    // error 13.
    std::ofstream(dir / "plain") << "#!/bin/sh\nexit 0\n";
    const struct {
        std::string program;
        const char* error;
    } cases[] = {
        {"sh", "No such file or directory (os error 2)"}, // a bare name is never looked up
        {(dir / "missing").string(), "No such file or directory (os error 2)"},
        {(dir / "plain").string(), "Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        auto r = WatchedChild::start({c.program, "-version"}, {});
        ASSERT_FALSE(r.ok()) << c.program;
        EXPECT_EQ(r.error(), c.error) << c.program;
    }
    std::filesystem::remove_all(dir);
}

TEST(WatchedChild, AChildNotWaitedForIsEndedOnDestruction) {
    const auto pid_file = std::filesystem::temp_directory_path() /
                          ("lumaro-watched-drop-" + std::to_string(::getpid()) + ".pid");
    // A file left by an earlier process with the same pid would end the polling below at once and
    // supply a stale group.
    std::filesystem::remove(pid_file);
    pid_t group = 0;
    {
        // The pid goes to a .tmp file that is then renamed, so once pid_file exists it is complete
        // and the poll cannot read a half-written number.
        auto child = WatchedChild::start({"/bin/sh", "-c",
                                          "echo $$ > '" + pid_file.string() + ".tmp'; mv '" +
                                              pid_file.string() + ".tmp' '" + pid_file.string() +
                                              "'; sleep 30"},
                                         {});
        ASSERT_TRUE(child.ok());
        for (int i = 0; i < 500 && !std::filesystem::exists(pid_file); ++i)
            ::usleep(10000);
        std::ifstream(pid_file) >> group;
        ASSERT_GT(group, 0);
        // Shows that the group is alive while child is in scope; without this the check after the
        // block would prove nothing about the destructor.
        EXPECT_EQ(::killpg(group, 0), 0);
    }
    std::filesystem::remove(pid_file);
    EXPECT_TRUE(group_gone(group));
}

} // namespace
} // namespace lumaro
