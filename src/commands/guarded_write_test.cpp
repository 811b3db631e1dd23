/*
 * Tests guarded writes on real folders: the order of the checks, links, expiry, moved or swapped
 * folders, and a write that fails halfway. The fixture approves Music and leaves Music2 and
 * Outside unapproved, so a refused path can be told from a missing one. After a refusal the tests
 * also look at the disk, because the right error text alone would not show that nothing was
 * written. The last test runs the same path through the command bodies, from the dialog to the
 * written file.
 */
#include "app/test_env.h"
#include "commands/file_test_support.h"
#include "commands/guarded_write.h"
#include "commands/shell_commands.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using lumaro::testing::bytes_of;
using lumaro::testing::ManualClock;
using lumaro::testing::names_in;
using lumaro::testing::read_text;
using lumaro::testing::TempFolder;
using lumaro::testing::write_text;

constexpr const char* kRefused = "保存路径不在本次对话框选择的目录内，已拒绝写入";
// Just the start of the message; the system's reason follows it.
constexpr const char* kNoFolder = "保存目录不存在或不可访问: ";

class GuardedWriteTest : public ::testing::Test {
  protected:
    TempFolder root{"write"};
    ManualClock clock;
    ApprovedDirQueue queue{clock.source()};
    // Uses root, so it is declared after it.
    std::string music = root / "Music";

    // The folder has to exist before it is remembered, and Music2 is there because its name begins
    // with that of the approved folder.
    void SetUp() override {
        fs::create_directories(root.path / "Music/Live/2024");
        fs::create_directories(root.path / "Music2");
        fs::create_directories(root.path / "Outside");
        queue.remember(music);
    }

    Result<void> write(const std::string& path, const std::string& content = "new") {
        return guarded_write(queue, path, bytes_of(content));
    }
};

TEST_F(GuardedWriteTest, ChecksInOrderAndTheFirstFailureReplies) {
    // A link inside the approved folder that leads out of it. The path itself counts as an
    // existing folder, while a file below it is refused because its folder resolves to Outside.
    fs::create_directory_symlink(root.path / "Outside", root.path / "Music/escape");
    struct Case {
        std::string path;
        std::string error;
    };
    // The two rows with a NUL byte fail at different steps. In the folder part it stops the
    // opening of the folder, so the message has the kNoFolder start. In the file name the folder
    // is already approved, and the write itself fails with the bare system error. "song.mp3" has
    // no folder in its text and also fails when its folder is opened.
    const Case cases[] = {
        {"", "保存路径为空"},
        {"   ", "保存路径为空"},
        {"\t\n\u3000\u00a0", "保存路径为空"},
        // An existing folder wins over every later check, approved or not.
        {music, "保存路径是一个已存在的目录"},
        {root / "Outside", "保存路径是一个已存在的目录"},
        {music + "/escape", "保存路径是一个已存在的目录"},
        {"/", "保存路径是一个已存在的目录"},
        {music + "/missing/..", "保存路径缺少文件名"},
        {"song.mp3", std::string(kNoFolder) + "No such file or directory (os error 2)"},
        {music + "/missing/a.mp3",
         std::string(kNoFolder) + "No such file or directory (os error 2)"},
        {music + "/Live/2024/x/a.mp3",
         std::string(kNoFolder) + "No such file or directory (os error 2)"},
        // A NUL byte is never cut short into a shorter, different path.
        {music + std::string("\0/x", 3) + "/a.mp3",
         std::string(kNoFolder) + "Invalid argument (os error 22)"},
        {music + "/a" + std::string("\0", 1) + ".mp3", "Invalid argument (os error 22)"},
        {root / "Music2/a.mp3", kRefused},
        {root / "a.mp3", kRefused},
        {music + "/escape/a.mp3", kRefused},
        {root / "Music/../Outside/a.mp3", kRefused},
    };
    for (const auto& c : cases) {
        auto r = write(c.path);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error(), c.error) << c.path;
    }
    // Nothing was written and no folder was made on the way.
    EXPECT_EQ(names_in(music), (std::vector<std::string>{"Live", "escape"}));
    EXPECT_TRUE(names_in(root.path / "Outside").empty());
    EXPECT_TRUE(names_in(root.path / "Music2").empty());
    // A relative path would have landed in the working folder of the test.
    EXPECT_FALSE(fs::exists("song.mp3"));
}

TEST_F(GuardedWriteTest, AcceptedTargetsAnywhereBelowTheApprovedFolder) {
    // The link stands outside Music but leads into it, so approval follows the resolved folder
    // here too.
    fs::create_directory_symlink(music + "/Live", root.path / "live-link");
    const std::string targets[] = {
        music + "/a.mp3",
        music + "/Live/2024/b.mp3",
        music + "/./Live//c.mp3",
        root / "live-link/d.mp3", // the parent is a link that resolves inside
        root / "Music2/../Music/e.mp3",
    };
    for (const auto& target : targets) {
        // Each file gets its own path as content, so reading it back shows that the right file was
        // written.
        auto r = write(target, target);
        ASSERT_TRUE(r.ok()) << target << ": " << r.error();
        EXPECT_EQ(read_text(target), target);
    }
    // d.mp3 was written through live-link and b.mp3 lies one level deeper, in 2024.
    EXPECT_EQ(names_in(music + "/Live"), (std::vector<std::string>{"2024", "c.mp3", "d.mp3"}));
}

TEST_F(GuardedWriteTest, ReplacesAnExistingFileAndWritesEmptyData) {
    const auto target = music + "/a.mp3";
    write_text(target, "old content that is longer");
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(write(target, "new").ok());
    EXPECT_EQ(read_text(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The replaced file keeps the mode set above. 0640 differs from the 0644 a new file usually
    // gets, so a lost mode would show.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Empty data is a valid content here, unlike for a save to Downloads: it empties an existing
    // file and creates a missing one.
    ASSERT_TRUE(write(target, "").ok());
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    ASSERT_TRUE(write(music + "/empty.bin", "").ok());
    EXPECT_EQ(fs::file_size(music + "/empty.bin"), 0u);
    // No temporary file stays behind.
    EXPECT_EQ(names_in(music), (std::vector<std::string>{"Live", "a.mp3", "empty.bin"}));
}

TEST_F(GuardedWriteTest, LinkAtTheFinalNameIsRefusedNotFollowed) {
    const auto outside_file = root / "Outside/victim.txt";
    write_text(outside_file, "keep me");
    struct Case {
        std::string link;
        std::string target;
    };
    // Links to an existing file, to nothing, and to a place inside the approved folder. Their
    // parent is approved, so these paths pass the folder check and are refused at the write; even
    // the link that stays inside is not followed.
    const Case cases[] = {
        {music + "/out.mp3", outside_file},
        {music + "/dangling.mp3", root / "Outside/created-through-link.txt"},
        {music + "/in.mp3", music + "/Live/inside.txt"},
    };
    for (const auto& c : cases) {
        fs::create_symlink(c.target, c.link);
        auto r = write(c.link, "evil");
        ASSERT_FALSE(r.ok()) << c.link;
        EXPECT_EQ(r.error(), "目标是一个链接，为安全起见不会写入，请换一个文件名");
        // The link itself must survive as well, neither removed nor replaced by a file.
        EXPECT_TRUE(fs::is_symlink(c.link));
    }
    EXPECT_EQ(read_text(outside_file), "keep me");
    EXPECT_FALSE(fs::exists(root / "Outside/created-through-link.txt"));
    EXPECT_FALSE(fs::exists(music + "/Live/inside.txt"));
}

TEST_F(GuardedWriteTest, FailedWriteLeavesTheOldFileWhole) {
    const auto target = music + "/a.mp3";
    // Longer than the 1024 bytes the child can write, so a cut or partly overwritten file would
    // differ from it.
    const std::string old_content(3000, 'o');
    write_text(target, old_content);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The size limit applies to a whole process, so it is set in a child and the other tests keep
    // theirs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file size limit stands in for a full disk: the write stops after 1 KiB.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error and does not kill the
        // child. The content of 4096 bytes is sure to cross it.
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto r = write(target, std::string(4096, 'n'));
        // A failed expectation in the child would not reach the parent's results, so the outcome
        // is sent as text through the pipe. _exit then skips the destructors, among them the one
        // that would delete the folder the parent still has to look at.
        const std::string text = r.ok() ? "ok" : r.error();
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string reply;
    char buf[256];
    // read returns 0 once no write end is open: the parent closed its copy above, and the child's
    // closes when it exits. Without that close the loop would wait forever.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        reply.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    EXPECT_EQ(reply, "File too large (os error 27)");
    EXPECT_EQ(read_text(target), old_content);
    // The partly written data must not stay behind under another name either.
    EXPECT_EQ(names_in(music), (std::vector<std::string>{"Live", "a.mp3"}));
}

TEST_F(GuardedWriteTest, ExpiredApprovalRefusesAndIsRemoved) {
    // At 7199 seconds the approval still counts and at 7200 it is over. The successful write in
    // between does not renew it.
    clock.now += std::chrono::seconds(7199);
    EXPECT_TRUE(write(music + "/a.mp3").ok());
    clock.now += std::chrono::seconds(1);
    EXPECT_EQ(write(music + "/b.mp3").error(), kRefused);
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_FALSE(fs::exists(music + "/b.mp3"));
}

TEST_F(GuardedWriteTest, MovedApprovedFolderNoLongerApprovesItsNewPlace) {
    fs::rename(music, root.path / "Renamed");
    EXPECT_EQ(write(root / "Renamed/a.mp3").error(), kRefused);
    // The entry stays although its folder is gone from the old place; the new place needs an
    // approval of its own.
    EXPECT_EQ(queue.size(), 1u);
    queue.remember(root / "Renamed");
    EXPECT_TRUE(write(root / "Renamed/a.mp3").ok());
}

TEST_F(GuardedWriteTest, CreateOnlyNeverReplacesWhatStandsAtTheName) {
    write_text(music + "/taken.mp3", "old");
    // The link leads to a file that does not exist, so creating through it would make one in
    // Outside.
    fs::create_symlink(root / "Outside/through-link.txt", music + "/link.mp3");
    fs::create_directory(music + "/folder.mp3");
    // The folder is left out of this loop because the earlier check for an existing folder refuses
    // it with an error.
    for (const std::string name : {"taken.mp3", "link.mp3"}) {
        auto r = guarded_create(queue, music + "/" + name, bytes_of("new"));
        // A taken name is a successful result with its own value, so ok() alone does not mean that
        // a file was made.
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        EXPECT_EQ(*r, NewFile::name_taken) << name;
    }
    EXPECT_EQ(read_text(music + "/taken.mp3"), "old");
    EXPECT_FALSE(fs::exists(root / "Outside/through-link.txt"));
    // The checks come first, exactly as for a replacing write.
    EXPECT_EQ(guarded_create(queue, music + "/folder.mp3", bytes_of("x")).error(),
              "保存路径是一个已存在的目录");
    EXPECT_EQ(guarded_create(queue, root / "Outside/x.mp3", bytes_of("x")).error(), kRefused);

    auto fresh = guarded_create(queue, music + "/fresh.mp3", bytes_of("new"));
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_EQ(*fresh, NewFile::created);
    EXPECT_EQ(read_text(music + "/fresh.mp3"), "new");
}

TEST_F(GuardedWriteTest, ApprovedFolderSwappedAfterTheDialogIsNotFollowed) {
    const struct {
        const char* name;
        // Lambdas without captures convert to plain function pointers, which is why the folders
        // come in as arguments.
        void (*swap)(const fs::path& music, const fs::path& root);
    } cases[] = {
        {"replaced by a link elsewhere",
         [](const fs::path& m, const fs::path& r) {
             fs::rename(m, r / "Moved");
             fs::create_directory_symlink(r / "Outside", m);
         }},
        {"replaced by a new folder of the same name",
         [](const fs::path& m, const fs::path& r) {
             // The new folder has the very path that was approved and is still refused, so a
             // matching path is not enough.
             fs::rename(m, r / "Moved");
             fs::create_directory(m);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder top{"swap"};
        fs::create_directories(top.path / "Music");
        fs::create_directories(top.path / "Outside");
        // The fixture's queue approved another Music folder, so each case starts with a queue that
        // knows only this one.
        ApprovedDirQueue swapped{clock.source()};
        swapped.remember(top / "Music");
        c.swap(top.path / "Music", top.path);
        // Tries the approved path with its new occupant, the folder outside, and the original
        // folder under its new name. None of them may take the file.
        for (const char* target : {"Music/a.mp3", "Outside/a.mp3", "Moved/a.mp3"}) {
            EXPECT_EQ(guarded_write(swapped, top / target, bytes_of("x")).error(), kRefused)
                << target;
            EXPECT_FALSE(fs::exists(top.path / target)) << target;
        }
        // The refused checks leave the entry in the queue.
        EXPECT_EQ(swapped.size(), 1u);
    }
}

// Through the command bodies, with the process-wide queue.
TEST(FileCommands, SaveDialogThenWritesInThatFolder) {
    TempFolder root{"write-command"};
    fs::create_directories(root.path / "Music/Live");
    lumaro::testing::TestServices services;
    lumaro::testing::ScriptedDialogs dialogs;
    RecorderState recorder;
    CommandEnv env{
        .recorder = recorder, .events = services, .workers = services, .dialogs = dialogs};
    // Builds a request and runs one command body. File content can come as a list of numbers in
    // the arguments or as raw bytes beside them.
    auto call = [&](Reply (*body)(CommandRequest&, CommandEnv&), std::string name, Json args,
                    std::optional<Bytes> raw = std::nullopt) {
        CommandRequest request{std::move(name), std::move(args), std::move(raw)};
        return body(request, env);
    };

    // Must come before the dialog: nothing has approved this folder yet, so a write to it is
    // refused.
    EXPECT_EQ(call(commands::write_file_at, "write_file_at",
                   {{"path", root / "Music/a.mp3"}, {"data", {1, 2}}})
                  .error(),
              kRefused);
    // The answer has no extension, and the reply adds the one from the filter: "song" becomes
    // "song.mp3".
    dialogs.save_answer = root / "Music/song";
    auto chosen =
        call(commands::pick_save_path, "pick_save_path",
             {{"defaultName", "song.mp3"}, {"filterName", "MP3"}, {"filterExts", {"mp3"}}});
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(*chosen, root / "Music/song.mp3");

    // Uses the path from the reply, not the scripted answer, as these differ by the extension.
    auto written =
        call(commands::write_file_at, "write_file_at", {{"path", *chosen}, {"data", {104, 105}}});
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_TRUE(written->is_null());
    EXPECT_EQ(read_text(root / "Music/song.mp3"), "hi");
    // Choosing a file approved its whole folder, so another name in a folder below is accepted
    // too.
    ASSERT_TRUE(call(commands::write_file_at, "write_file_at",
                     {{"path", root / "Music/Live/b.wav"}}, Bytes{'o', 'k'})
                    .ok());
    EXPECT_EQ(read_text(root / "Music/Live/b.wav"), "ok");

    // Create-only replies whether the file was made; a taken name keeps its content.
    auto created = call(commands::write_file_at, "write_file_at",
                        {{"path", *chosen}, {"createNew", true}}, Bytes{'x'});
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(*created, false);
    EXPECT_EQ(read_text(root / "Music/song.mp3"), "hi");
    // The name is free this time, so the reply is true and the file is written.
    created = call(commands::write_file_at, "write_file_at",
                   {{"path", root / "Music/song (2).mp3"}, {"createNew", true}}, Bytes{'x'});
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(*created, true);
    EXPECT_EQ(read_text(root / "Music/song (2).mp3"), "x");
    // Text is not converted to a boolean, so the call fails on the argument.
    EXPECT_EQ(call(commands::write_file_at, "write_file_at",
                   {{"path", root / "Music/d"}, {"createNew", "yes"}}, Bytes{'x'})
                  .error(),
              "invalid args `createNew` for command `write_file_at`: invalid type: string "
              "\"yes\", expected a boolean");

    // Neither the arguments nor the raw bytes carry content, so the call is refused and no empty
    // file appears.
    EXPECT_EQ(call(commands::write_file_at, "write_file_at", {{"path", root / "Music/c"}}).error(),
              "invalid args `data` for command `write_file_at`: command write_file_at missing "
              "required key data");
    EXPECT_FALSE(fs::exists(root / "Music/c"));
}

} // namespace
} // namespace lumaro
