/*
 * Checks the option and extension helpers with tables, then drives the dialogs with scripted
 * answers. The fixture gives one ScriptedDialogs object both to the helpers directly and, through
 * env, to the commands, and the tests read back the calls it recorded. An unset answer stands for
 * a cancel. The approval queue is not part of env, so only the direct helper calls fill it.
 */
#include "app/test_env.h"
#include "commands/file_test_support.h"
#include "commands/save_dialog.h"
#include "commands/shell_commands.h"

#include <gtest/gtest.h>

namespace lumaro {
namespace {

namespace fs = std::filesystem;
using lumaro::testing::ManualClock;
using lumaro::testing::ScriptedDialogs;
using lumaro::testing::TempFolder;
using Exts = std::optional<std::vector<std::string>>;

TEST(SaveDialogOptions, OneFilterOnlyWithALabelAndExtensions) {
    struct Case {
        std::optional<std::string> filter_name;
        Exts filter_exts;
        bool filtered;
    };
    // The rows cover a label and a list each being present, missing or empty; of the two empty
    // ones, only the empty list prevents a filter.
    const Case cases[] = {
        {"音频", Exts{{"mp3", "wav"}}, true},
        {"音频", Exts{{"mp3"}}, true},
        {"音频", Exts{std::vector<std::string>{}}, false},
        {"音频", std::nullopt, false},
        {std::nullopt, Exts{{"mp3"}}, false},
        {std::nullopt, std::nullopt, false},
        {"", Exts{{"mp3"}}, true},
    };
    for (const auto& c : cases) {
        // The name holds a space and non-ASCII letters, and has to arrive unchanged whether or not
        // a filter is built.
        const auto options =
            save_dialog_options({"婚礼 开场.mp3", c.filter_name, c.filter_exts}, "/dl");
        EXPECT_EQ(options.default_name, "婚礼 开场.mp3");
        EXPECT_EQ(options.start_folder, "/dl");
        if (c.filtered) {
            EXPECT_EQ(options.filter_name, c.filter_name);
            EXPECT_EQ(options.filter_exts, *c.filter_exts);
        } else {
            EXPECT_FALSE(options.filter_name.has_value());
            EXPECT_TRUE(options.filter_exts.empty());
        }
    }
    // Without a start folder the option stays unset; it does not become empty text.
    EXPECT_FALSE(save_dialog_options({"", std::nullopt, std::nullopt}, std::nullopt)
                     .start_folder.has_value());
}

TEST(SaveDialogOptions, FirstExtensionAppendedWhenTheNameHasNone) {
    // Case keeps references to these two objects, so they need names and must outlive the table.
    const auto filtered = save_dialog_options({"a", "音频", Exts{{"mp3", "wav"}}}, std::nullopt);
    const auto unfiltered = save_dialog_options({"a", std::nullopt, std::nullopt}, std::nullopt);
    struct Case {
        const char* chosen;
        const SaveDialogOptions& options;
        const char* result;
    };
    // "a.b" counts as having an extension although b is not in the filter. The dot in "/m.d" does
    // not count, because only the last component is examined.
    const Case cases[] = {
        {"/m/song", filtered, "/m/song.mp3"},     {"/m/song.wav", filtered, "/m/song.wav"},
        {"/m/song.mp3", filtered, "/m/song.mp3"}, {"/m/a.b", filtered, "/m/a.b"},
        {"/m/.notes", filtered, "/m/.notes.mp3"}, {"/m.d/song", filtered, "/m.d/song.mp3"},
        {"/m/song", unfiltered, "/m/song"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_default_extension(c.chosen, c.options), c.result) << c.chosen;
}

class DialogCommandTest : public ::testing::Test {
  protected:
    TempFolder root{"dialogs"};
    lumaro::testing::TestServices services;
    ScriptedDialogs dialogs;
    RecorderState recorder;
    // Only the downloads path is named here, and the folder is not created; a test that depends on
    // other folders sets their paths itself.
    CommandEnv env{.paths = {.downloads = root.path / "Downloads"},
                   .recorder = recorder,
                   .events = services,
                   .workers = services,
                   .dialogs = dialogs};
    ManualClock clock;
    // Built from the clock, which therefore has to be declared before it.
    ApprovedDirQueue queue{clock.source()};

    // Each call gets a fresh request, but env is the same for all calls of one test, so later
    // calls can depend on earlier ones.
    Reply call(Reply (*body)(CommandRequest&, CommandEnv&), const std::string& name, Json args) {
        CommandRequest request{name, std::move(args), std::nullopt};
        return body(request, env);
    }
};

TEST_F(DialogCommandTest, ChosenFileApprovesItsFolderAndCancelRecordsNothing) {
    const auto options = save_dialog_options({"a.mp3", std::nullopt, std::nullopt}, std::nullopt);
    EXPECT_TRUE(choose_save_path(dialogs, queue, options).is_null());
    EXPECT_TRUE(choose_folder(dialogs, queue).is_null());
    EXPECT_EQ(queue.size(), 0u);

    fs::create_directories(root.path / "Music");
    dialogs.save_answer = root / "Music/a.mp3";
    EXPECT_EQ(choose_save_path(dialogs, queue, options), root / "Music/a.mp3");
    // Approval covers the chosen file's own folder and not the one above it. The canonical form
    // can differ from the root's path when the temporary folder is reached through a link.
    EXPECT_TRUE(queue.approves(fs::canonical(root.path / "Music").string()));
    EXPECT_FALSE(queue.approves(fs::canonical(root.path).string()));

    dialogs.folder_answer = root.path.string();
    EXPECT_EQ(choose_folder(dialogs, queue), root.path.string());
    EXPECT_TRUE(queue.approves(fs::canonical(root.path).string()));
    // One entry for each choice: Music from the saved file, then the root; the two cancels added
    // none.
    EXPECT_EQ(queue.size(), 2u);
}

TEST_F(DialogCommandTest, ReplyTextReplacesBytesThatAreNotUnicode) {
    // The literal is split because a hex escape takes in every hex digit after it, so the "a" of
    // the name would become part of the number.
    dialogs.save_answer = "/m/\xff"
                          "a.mp3";
    const auto options = save_dialog_options({"a.mp3", std::nullopt, std::nullopt}, std::nullopt);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character; the one bad byte yields one
    // of them.
    EXPECT_EQ(choose_save_path(dialogs, queue, options), "/m/\xEF\xBF\xBD"
                                                         "a.mp3");
    dialogs.folder_answer = "/m/\xfe";
    EXPECT_EQ(choose_folder(dialogs, queue), "/m/\xEF\xBF\xBD");
}

TEST_F(DialogCommandTest, FolderDialogCarriesTheTitleItIsAskedWith) {
    EXPECT_TRUE(call(commands::pick_folder, "pick_folder", Json::object())->is_null());
    EXPECT_EQ(dialogs.folder_title, std::nullopt);
    EXPECT_TRUE(
        call(commands::pick_folder, "pick_folder", Json{{"title", "选择保存转换结果的文件夹"}})
            ->is_null());
    EXPECT_EQ(dialogs.folder_title, "选择保存转换结果的文件夹");
    // A title that is not text is refused before the dialog is shown, so the count below stays at
    // two.
    EXPECT_FALSE(call(commands::pick_folder, "pick_folder", Json{{"title", 7}}).ok());
    EXPECT_EQ(dialogs.folder_calls, 2);
}

TEST_F(DialogCommandTest, DialogsOpenInTheLastFolderOfTheirKindElseMusicOrDocuments) {
    env.paths.music = root.path / "Music";
    env.paths.documents = root.path / "Documents";
    env.paths.home = root.path;
    // Returns the folder the dialog opened in, not the one chosen, so the effect of a choice shows
    // only on the next call of the same kind.
    const auto save = [&](const char* ext) {
        Json args{{"defaultName", std::string("a.") + ext}};
        // An empty extension sends neither a label nor a list, which is the case of a save without
        // a filter.
        if (*ext)
            args["filterName"] = ext, args["filterExts"] = {ext};
        EXPECT_TRUE(call(commands::pick_save_path, "pick_save_path", args).ok());
        return dialogs.save_calls.back().start_folder.value_or("(none)");
    };
    const auto folder = [&] {
        EXPECT_TRUE(call(commands::pick_folder, "pick_folder", Json::object()).ok());
        return dialogs.folder_starts.back().value_or("(none)");
    };

    // Only the home folder exists: never the working folder.
    EXPECT_EQ(save("mp3"), root.path.string());
    EXPECT_EQ(folder(), root.path.string());
    for (const char* sub : {"Music", "Documents", "Downloads", "Live", "Out"})
        fs::create_directories(root.path / sub);
    // The upper-case extension is treated as audio too and opens in Music, while csv and a save
    // without a filter both open in Documents.
    EXPECT_EQ(save("MP3"), root / "Music");
    EXPECT_EQ(save("wav"), root / "Music");
    EXPECT_EQ(save("csv"), root / "Documents");
    EXPECT_EQ(save(""), root / "Documents");
    EXPECT_EQ(folder(), root / "Music");
    EXPECT_EQ(dialogs.save_calls.back().filter_exts, std::vector<std::string>{});

    // A choice is where that kind opens next; other kinds keep theirs.
    dialogs.save_answer = root / "Live/a.mp3";
    save("mp3");
    dialogs.folder_answer = root / "Out";
    folder();
    // From here the dialogs cancel, so the calls below only observe where each kind opens and
    // change nothing.
    dialogs.save_answer.reset();
    dialogs.folder_answer.reset();
    EXPECT_EQ(save("mp3"), root / "Live");
    // wav still opens in Music after the mp3 choice, so the two extensions are remembered
    // separately although both are audio.
    EXPECT_EQ(save("wav"), root / "Music");
    EXPECT_EQ(save("csv"), root / "Documents");
    EXPECT_EQ(folder(), root / "Out");

    // A cancel forgets nothing; a folder gone since is passed over.
    fs::remove(root.path / "Live");
    // fs::remove deletes a folder only when it is empty; both are, since "Live/a.mp3" was just an
    // answer and never written.
    fs::remove(root.path / "Music");
    // With its last folder and Music both gone, mp3 moves on to Downloads, ahead of the home
    // folder that served when nothing else existed.
    EXPECT_EQ(save("mp3"), root / "Downloads");
    EXPECT_EQ(folder(), root / "Out");
}

TEST_F(DialogCommandTest, ASuggestedNameWithASeparatorShowsNoDialog) {
    // The names cover a climb out of the folder, a backslash, an absolute path and a trailing
    // slash. The backslash is refused here although split_save_path takes it as an ordinary
    // character.
    for (const char* name : {"../Music2/evil.m3u", "Music2\\evil.m3u", "/tmp/a.m3u", "a/"}) {
        SCOPED_TRACE(name);
        auto r = call(commands::pick_save_path, "pick_save_path", Json{{"defaultName", name}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "建议的文件名不能包含路径分隔符");
    }
    EXPECT_TRUE(dialogs.save_calls.empty());
    EXPECT_EQ(queue.size(), 0u);
    // The same name with underscores for separators is accepted, so leading dots alone are no
    // reason to refuse. The null reply is the unanswered dialog's cancel.
    EXPECT_TRUE(call(commands::pick_save_path, "pick_save_path",
                     Json{{"defaultName", ".._Music2_evil.m3u"}})
                    ->is_null());
    EXPECT_EQ(dialogs.save_calls.size(), 1u);
}

TEST_F(DialogCommandTest, BadArgumentsShowNoDialog) {
    // In order: the required name missing, a name that is not text, a label that is not text, and
    // extensions given as one text where a list is needed.
    const Json cases[] = {
        Json::object(),
        Json{{"defaultName", 1}},
        Json{{"defaultName", "a"}, {"filterName", 2}},
        Json{{"defaultName", "a"}, {"filterExts", "mp3"}},
    };
    for (const auto& args : cases) {
        auto r = call(commands::pick_save_path, "pick_save_path", args);
        ASSERT_FALSE(r.ok()) << args.dump();
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(r.error().rfind("invalid args `", 0), 0u) << r.error();
    }
    EXPECT_TRUE(dialogs.save_calls.empty());
}

} // namespace
} // namespace lumaro
