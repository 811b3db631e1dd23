/*
 * Runs the reveal command on a real temporary folder, with a shell script named xdg-open placed
 * first in PATH, so that what would be opened can be read back from a text file. SetUp has to
 * change the environment before a command runs. opened_lines then polls, because the script may
 * still be running when the command returns.
 */
#include "app/test_env.h"
#include "commands/file_test_support.h"
#include "commands/shell_commands.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using lumaro::testing::TempFolder;
using lumaro::testing::write_text;

// No session bus and a stand-in opener in PATH that records what it was asked to open.
class RevealCommandTest : public ::testing::Test {
  protected:
    TempFolder root{"reveal-command"};
    lumaro::testing::TestServices services;
    RecorderState recorder;
    CommandEnv env{
        .recorder = recorder, .events = services, .workers = services, .dialogs = services};
    // Read before SetUp changes PATH, so that TearDown can put it back; an unset PATH comes back
    // as an empty one.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root / "no-bus").c_str(), 1);
        fs::create_directories(root.path / "bin");
        fs::create_directories(root.path / "Music");
        write_text(root.path / "Music/a.mp3", "x");
        write_text(root.path / "bin/xdg-open",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + root / "opened" + "'\n");
        // Without the execute permission a search of PATH could not start the script.
        fs::permissions(root.path / "bin/xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (root / "bin" + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", saved_path.c_str(), 1); }

    // The lines the opener got, sorted, once there are `count` of them.
    std::vector<std::string> opened_lines(size_t count) {
        std::vector<std::string> lines;
        // Waits 10 ms per pass, at most 1500 passes or about 15 seconds, so a line that never
        // comes ends in a failed comparison and not in a hang. Each pass rereads the whole file,
        // hence the clear.
        for (int i = 0; i < 1500 && lines.size() < count; ++i) {
            ::usleep(10000);
            std::istringstream in(lumaro::testing::read_text(root / "opened"));
            lines.clear();
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    Reply reveal(const Json& path) {
        CommandRequest request{"reveal_in_finder", {{"path", path}}};
        return commands::reveal_in_finder(request, env);
    }
};

TEST_F(RevealCommandTest, MissingPathStartsNothing) {
    fs::create_symlink(root / "gone", root.path / "dangling");
    // The last case puts a NUL byte after the name of a file that exists: cut off there, as a C
    // string would be, it would pass the check.
    const std::string cases[] = {"", root / "missing.mp3", root / "dangling",
                                 root / "Music/a.mp3" + std::string("\0x", 2)};
    for (const auto& path : cases) {
        auto r = reveal(path);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.error(), "文件不存在") << path;
    }
    // Only the two paths that exist start the opener, each on its containing folder.
    ASSERT_TRUE(reveal(root / "Music/a.mp3").ok());
    ASSERT_TRUE(reveal(root / "Music").ok());
    EXPECT_EQ(opened_lines(2), (std::vector<std::string>{root.path.string(), root / "Music"}));
}

TEST_F(RevealCommandTest, OpenerThatCannotStartKeepsTheErrorPrefix) {
    ::setenv("PATH", (root / "empty").c_str(), 1);
    // PATH now names a folder that was never created, so no opener can be found although the file
    // itself exists.
    auto r = reveal(root / "Music/a.mp3");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "打开资源管理器失败: No such file or directory (os error 2)");
}

} // namespace
} // namespace lumaro
