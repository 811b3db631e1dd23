/*
 * Drives the commands through handle_command as a caller would, with a temporary directory as the
 * file system and one services object standing in for events, workers and dialogs. The fixture's
 * call helpers collect the reply and drain the queued jobs, so commands that run at once and
 * commands that are posted are tested alike. The cases cover lookup, exact argument error texts,
 * and the replies of the app, recorder and file commands. Some tests change `env` or `recorder`
 * between calls, so the order of their statements matters.
 */
#include "app/command_dispatch.h"
#include "app/test_env.h"
#include "support/command_args.h"

#include <fstream>
#include <gtest/gtest.h>

namespace lumaro {
namespace {

// The member order matters: `env` is initialized last, from `dir`, `recorder` and `services`, and
// members are built in the order they are declared. Each test gets its own fixture object, so a
// change to `env` does not reach the next test.
class DispatchTest : public ::testing::Test {
  protected:
    lumaro::testing::TestServices services;
    RecorderState recorder;
    std::filesystem::path dir = lumaro::testing::fresh_temp_dir("dispatch");
    void TearDown() override { std::filesystem::remove_all(dir); }
    CommandEnv env{.paths = {.app_data = dir / "appdata",
                             .resource_dir = dir / "res",
                             .downloads = dir / "dl",
                             .executable_dir = dir / "bin"},
                   .recorder = recorder,
                   .events = services,
                   .workers = services,
                   .dialogs = services};

    // Sends a request and returns its reply. The lambda writes to a local by reference, which
    // works because the queue is drained before the function returns; a job left waiting would
    // later write to a dead variable. When no reply came, the expectation fails and an error reply
    // is returned, so the caller can go on without reading an empty optional.
    Reply call(CommandRequest request) {
        std::optional<Reply> out;
        handle_command(std::move(request), env, [&](Reply r) { out.emplace(std::move(r)); });
        services.run_queued();
        EXPECT_TRUE(out.has_value());
        return out ? std::move(*out) : Reply(fail("no reply"));
    }
    Reply call(const std::string& name, Json args = Json::object()) {
        return call(CommandRequest{name, std::move(args), std::nullopt});
    }
};

// The names are listed apart from the table, so dropping or renaming a command there fails here. A
// new command needs its name added by hand.
TEST_F(DispatchTest, AllNamesAndOnlyThem) {
    const char* names[] = {"get_app_info",          "hardware_id",        "pick_save_path",
                           "pick_folder",           "write_file_at",      "save_to_downloads",
                           "reveal_in_finder",      "list_input_devices", "start_recording",
                           "pause_recording",       "resume_recording",   "rec_status",
                           "stop_recording",        "get_recordings_dir", "decode_audio",
                           "decode_waveform",       "clear_decode_cache", "transcode_audio",
                           "clear_transcode_cache", "ffmpeg_info",        "recordings_free_space",
                           "delete_take_files",     "export_recording",   "recover_takes"};
    for (const char* n : names) {
        ASSERT_NE(find_command(n), nullptr) << n;
        // The bounds are the shortest and longest names in the list: `rec_status` has 10
        // characters, `recordings_free_space` and `clear_transcode_cache` have 21. A command
        // outside that range means changing these limits too.
        EXPECT_GE(std::string_view(n).size(), 10u);
        EXPECT_LE(std::string_view(n).size(), 21u);
    }
    EXPECT_EQ(find_command("write_file_at")->on_worker, true);
    EXPECT_EQ(find_command("transcode_audio")->on_worker, true);
    EXPECT_EQ(find_command("export_recording")->on_worker, true);
    EXPECT_EQ(find_command("get_app_info")->on_worker, false);
}

// Lookup neither trims, folds case nor accepts prefixes: the names differ from real ones by a
// capital, a space at either end, or one letter too few or too many. The error must quote the name
// exactly as it was sent.
TEST_F(DispatchTest, NearMissesAreNotFound) {
    for (const std::string n : {"Get_app_info", "get_app_info ", " get_app_info", "GET_APP_INFO",
                                "get_app_inf", "rec_statuss", "", "plugin:shell|open"}) {
        auto r = call(n);
        ASSERT_FALSE(r.ok()) << n;
        EXPECT_EQ(r.error(), "Command " + n + " not found");
    }
}

// The texts are compared whole, so wording, quoting and the argument that is named are all fixed.
// A missing key, an explicit null and a wrong type give different messages.
TEST_F(DispatchTest, ArgumentErrorTexts) {
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    // "Invalid type" is for a value of the wrong kind, "invalid value" for an integer outside the
    // range. So 1.5 for `kbps` is a type error, while 4294967296, one more than a u32 can hold, is
    // a value error, as is -1 for `width`.
    const Case cases[] = {
        {"reveal_in_finder", Json::object(),
         "invalid args `path` for command `reveal_in_finder`: command reveal_in_finder missing "
         "required key path"},
        {"reveal_in_finder", Json{{"path", 5}},
         "invalid args `path` for command `reveal_in_finder`: invalid type: integer `5`, expected "
         "a string"},
        {"reveal_in_finder", Json{{"path", nullptr}},
         "invalid args `path` for command `reveal_in_finder`: invalid type: null, expected a "
         "string"},
        {"pick_save_path", Json{{"defaultName", "a.mp3"}, {"filterExts", "mp3"}},
         "invalid args `filterExts` for command `pick_save_path`: invalid type: string \"mp3\", "
         "expected a sequence"},
        {"pick_save_path", Json{{"defaultName", "a.mp3"}, {"filterExts", Json::array({1})}},
         "invalid args `filterExts` for command `pick_save_path`: invalid type: integer `1`, "
         "expected a string"},
        {"decode_waveform", Json{{"data", Json::array({1, 2})}, {"width", -1}},
         "invalid args `width` for command `decode_waveform`: invalid value: integer `-1`, "
         "expected usize"},
        {"decode_waveform", Json{{"data", Json::array({1, 2})}},
         "invalid args `width` for command `decode_waveform`: command decode_waveform missing "
         "required key width"},
        {"transcode_audio", Json{{"data", Json::array()}, {"target", "mp3"}, {"kbps", 1.5}},
         "invalid args `kbps` for command `transcode_audio`: invalid type: floating point `1.5`, "
         "expected u32"},
        {"transcode_audio", Json{{"data", Json::array()}, {"target", "mp3"}, {"kbps", 4294967296}},
         "invalid args `kbps` for command `transcode_audio`: invalid value: integer "
         "`4294967296`, expected u32"},
        {"start_recording", Json{{"config", "x"}},
         "invalid args `config` for command `start_recording`: invalid type: string \"x\", "
         "expected struct RecConfigIn"},
    };
    for (const auto& c : cases) {
        auto r = call(c.command, c.args);
        ASSERT_FALSE(r.ok()) << c.command;
        EXPECT_EQ(r.error(), c.error);
    }
}

// Calls the argument reader directly instead of the command, so that only the conversion to bytes
// is tested and no audio is decoded.
TEST_F(DispatchTest, ByteArraysAsJsonOrRawBody) {
    struct Case {
        Json data;
        const char* reason; // nullptr: accepted
    };
    // 0 and 255 are the two ends of the accepted range, and 256 and -1 lie just outside it.
    // Strings and booleans are refused, not converted.
    const Case cases[] = {
        {Json::array({0, 255, 17}), nullptr},
        {Json::array({256}), "invalid value: integer `256`, expected u8"},
        {Json::array({-1}), "invalid value: integer `-1`, expected u8"},
        {Json::array({1.5}), "invalid type: floating point `1.5`, expected u8"},
        {Json::array({"1"}), "invalid type: string \"1\", expected u8"},
        {Json::array({true}), "invalid type: boolean `true`, expected u8"},
        {Json("abc"), "invalid type: string \"abc\", expected a sequence"},
    };
    for (const auto& c : cases) {
        CommandRequest req{"decode_audio", Json{{"data", c.data}}, std::nullopt};
        CommandArgs args(req);
        auto bytes = args.bytes("data");
        if (c.reason == nullptr) {
            ASSERT_TRUE(bytes.ok());
            // The expected bytes are fixed, so another accepted row would need its own expected
            // value.
            EXPECT_EQ(*bytes, (Bytes{0, 255, 17}));
        } else {
            ASSERT_FALSE(bytes.ok());
            EXPECT_EQ(bytes.error(),
                      std::string("invalid args `data` for command `decode_audio`: ") + c.reason);
        }
    }
    // There is no `data` key here: the bytes have to come from the raw body.
    CommandRequest raw{"decode_audio", Json::object(), Bytes{9, 8, 7}};
    CommandArgs raw_args(raw);
    auto bytes = raw_args.bytes("data");
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, (Bytes{9, 8, 7}));
}

// Comparing the dumped text fixes the order of the members as well as their values. The version is
// part of that text, so it has to change here together with the program's.
TEST_F(DispatchTest, AppInfoMembersInOrder) {
    auto r = call("get_app_info");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(
        r->dump(),
        R"({"desktop_kernel":true,"name":"Lumaro","recording_kernel":"portaudio","version":"0.2.22"})");
}

TEST_F(DispatchTest, HardwareIdFromMachineIdOrNull) {
    // The file does not exist yet, which has to give null and not an error.
    env.machine_id_file = dir / "machine-id";
    EXPECT_TRUE(call("hardware_id")->is_null());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next call reads it.
    std::ofstream(env.machine_id_file) << "00112233445566778899aabbccddeeff\n";
    auto r = call("hardware_id");
    ASSERT_TRUE(r->is_string());
    const std::string id = r->get<std::string>();
    // The prefix takes 7 of the 43 characters, which leaves 36 for the identifier itself.
    EXPECT_EQ(id.size(), 43u);
    EXPECT_EQ(id.rfind("hw-win-", 0), 0u);
}

TEST_F(DispatchTest, RecorderCommandsWhenIdle) {
    auto status = call("rec_status");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(
        status->dump(),
        R"({"state":"idle","duration_sec":0.0,"bytes":0,"rms":0.0,"peak":0.0,"clip":false,"silent_detected":false})");
    // Pause and resume are each sent twice to show that a refused call leaves the recorder idle.
    // The expected message says that no recording is in progress.
    for (const char* n : {"pause_recording", "pause_recording", "resume_recording",
                          "resume_recording", "stop_recording"}) {
        auto r = call(n);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "没有进行中的录音");
    }
}

TEST_F(DispatchTest, PauseAndResumeOpenRecording) {
    // A session whose only segment was lost: nothing to list at the stop.
    auto shared = std::make_shared<RecorderShared>(dir, 24, std::chrono::steady_clock::now);
    // The session is placed in the state directly, so the test needs no input device.
    recorder.session.emplace(shared, 48000, 2, 24);
    ASSERT_TRUE(call("pause_recording").ok());
    // Pausing a paused recording succeeds and leaves it paused.
    ASSERT_TRUE(call("pause_recording").ok());
    EXPECT_EQ((*call("rec_status"))["state"], "paused");
    ASSERT_TRUE(call("resume_recording").ok());
    EXPECT_EQ((*call("rec_status"))["state"], "recording");
    auto stop = call("stop_recording");
    ASSERT_FALSE(stop.ok());
    EXPECT_EQ(stop.error(), "本次未录到数据");
    // A stop that fails because nothing was recorded still ends the session; otherwise the
    // recorder would stay busy.
    EXPECT_FALSE(recorder.session.has_value());
}

TEST_F(DispatchTest, RecordingsDirIsCreated) {
    auto r = call("get_recordings_dir");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->get<std::string>(), (dir / "appdata" / "recordings").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "appdata" / "recordings"));
    // Without an application data directory there is nowhere to put the recordings, so the command
    // fails instead of choosing another place.
    env.paths.app_data.reset();
    auto unknown = call("get_recordings_dir");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "unknown path");
}

// Uses handle_command itself because `call` would drain the queue and hide the moment before the
// job runs. The numeric path makes the command fail on its arguments, so the reply arriving late
// shows that even argument checks happen in the job.
TEST_F(DispatchTest, WriteRunsOnTheWorkerPool) {
    std::optional<Reply> out;
    handle_command(CommandRequest{"write_file_at", Json{{"path", 1}}, std::nullopt}, env,
                   [&](Reply r) { out.emplace(std::move(r)); });
    EXPECT_FALSE(out.has_value());
    ASSERT_EQ(services.queued.size(), 1u);
    services.run_queued();
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->ok());
}

TEST_F(DispatchTest, TranscodeCacheClearCountsFilesOnly) {
    // This first call also has to create the folder: an output stream does not make missing
    // directories, so without it the two files below would not be written and the later count
    // would not be 2.
    EXPECT_EQ(*call("clear_transcode_cache"), 0);
    const auto cache = dir / "appdata" / "transcode-cache";
    std::ofstream(cache / "a.wav") << "x";
    std::ofstream(cache / "b.mp3") << "y";
    std::filesystem::create_directories(cache / "sub");
    EXPECT_EQ(*call("clear_transcode_cache"), 2);
    EXPECT_TRUE(std::filesystem::is_directory(cache / "sub"));
}

} // namespace
} // namespace lumaro
