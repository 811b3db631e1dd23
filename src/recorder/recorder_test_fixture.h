/*
 * Supplies what the recorder tests share: a sink that collects level events, a clock moved by
 * hand, helpers for reading files, and a fixture that runs command bodies without an application
 * around them. use() wires a synthetic input, a recorder and a command environment together; it
 * has to be called before start, call or deliver, which all rely on those objects. Audio passes
 * from deliver() through the input to the session's writer, and drain() waits for that writer, so
 * that a test can then check counts.
 */
#pragma once

#include "commands/file_dialogs.h"
#include "recorder/capture_writer.h"
#include "recorder/recorder_commands.h"
#include "recorder/recorder_state.h"
#include "recorder/synthetic_input.h"
#include "support/command_env.h"
#include "support/services.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace lumaro::testing {

// Events collected from any thread; tasks and dialogs are never used by the recorder.
struct RecorderTestServices : EventSink, TaskRunner, FileDialogs {
    std::mutex mutex;
    std::vector<Json> levels;
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex);
        // Other events are ignored, so the level counts in the tests stay exact.
        if (event == "rec-level")
            levels.push_back(payload);
    }
    // Takes the mutex itself: calling it with the mutex held would deadlock.
    std::size_t level_count() {
        std::lock_guard lock(mutex);
        return levels.size();
    }
    // Runs the task at once on the calling thread, so nothing is left pending when a command
    // returns.
    void post(std::function<void()> task) override { task(); }
    std::optional<std::string> save_file(const SaveDialogOptions&) override { return {}; }
    std::optional<std::string> pick_folder(const std::optional<std::string>&,
                                           const std::optional<std::string>&) override {
        return {};
    }
};

// A monotonic clock that moves only when told.
struct ManualClock {
    // Shared with the functions handed out by function(), so an advance reaches recorders already
    // built. It starts at one hour, which keeps the time positive when RecorderShared subtracts
    // its 80 ms.
    std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(
        std::chrono::nanoseconds(std::chrono::hours(1)).count());
    MonotonicClock function() const {
        return [ns = ns] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns->load()));
        };
    }
    void advance(std::chrono::nanoseconds by) { ns->fetch_add(by.count()); }
};

inline std::filesystem::path recorder_temp_dir(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep tests that run side by side out of each other's
    // folders; leftovers under the same name are wiped first.
    auto dir = std::filesystem::temp_directory_path() /
               ("lumaro-rec-" + name + "-" + (info ? info->name() : "x") + "-" +
                std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file that cannot be opened yields an empty vector, so check the size before indexing.
inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The caller makes sure that at + 3 is inside the vector. The top byte is widened to unsigned
// before its shift, since a value of 0x80 or more would not fit a signed int.
inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// A recorder on a synthetic capture layer, driven through the command bodies.
class RecorderFixture : public ::testing::Test {
  protected:
    std::filesystem::path dir = recorder_temp_dir("cmd");
    RecorderTestServices services;
    ManualClock clock;

    SyntheticSetup one_device(std::uint32_t rate = 48000, std::uint16_t channels = 2) {
        SyntheticSetup setup;
        setup.devices.push_back(
            {.name = "Desk In", .default_config = {SampleFormat::F32, rate, channels}});
        setup.default_device = 0;
        return setup;
    }

    // Replacing the recorder destroys the previous one, which finishes a recording still open. The
    // environment is rebuilt last because it refers to the new recorder.
    void use(SyntheticSetup setup) {
        input = std::make_shared<SyntheticInput>(std::move(setup));
        recorder = std::make_unique<RecorderState>(input, clock.function());
        env = std::make_unique<CommandEnv>(CommandEnv{.paths = {.app_data = dir / "appdata"},
                                                      .recorder = *recorder,
                                                      .events = services,
                                                      .workers = services,
                                                      .dialogs = services});
    }

    Reply call(Reply (*body)(CommandRequest&, CommandEnv&), Json args = Json::object()) {
        CommandRequest request{"command", std::move(args), std::nullopt};
        return body(request, *env);
    }
    Reply start(Json config = nullptr) {
        CommandRequest request{"start_recording", Json{{"config", std::move(config)}},
                               std::nullopt};
        return commands::start_recording(request, *env);
    }
    Reply stop() { return call(commands::stop_recording); }
    Json status() { return *call(commands::rec_status); }

    // Hands blocks to the running stream and waits until the writer has taken them.
    void deliver(const std::vector<float>& block) {
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(input->deliver(block));
        drain();
    }
    void drain() {
        // Held during the wait, so no other command can end the session and destroy the writer
        // meanwhile.
        std::lock_guard lock(recorder->mutex);
        ASSERT_TRUE(recorder->session.has_value());
        ASSERT_TRUE(recorder->session->capture->wait_drained(std::chrono::minutes(1)));
    }

    std::filesystem::path recordings() const { return dir / "appdata" / "recordings"; }

    void TearDown() override {
        // The environment refers to the recorder and goes first. The recorder's destructor may
        // still write to its last segment, so the folder is removed at the end.
        env.reset();
        recorder.reset();
        std::filesystem::remove_all(dir);
    }

    std::shared_ptr<SyntheticInput> input;
    std::unique_ptr<RecorderState> recorder;
    std::unique_ptr<CommandEnv> env;
};

} // namespace lumaro::testing
