#pragma once

#include "commands/file_dialogs.h"
#include "recorder/recorder_state.h"
#include "support/command_env.h"
#include "support/services.h"

#include <filesystem>
#include <functional>
#include <unistd.h>
#include <vector>

namespace lumaro::testing {

// Services that do nothing or run at once, and folders under a fresh temporary folder.
struct TestServices : EventSink, TaskRunner, FileDialogs {
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::function<void()>> queued;
    void emit(std::string_view event, const Json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    void post(std::function<void()> task) override { queued.push_back(std::move(task)); }
    void run_queued() {
        // Moved out first, because a task may post another: that one lands in the emptied list and
        // waits for the next call instead of changing the list being walked.
        auto tasks = std::move(queued);
        queued.clear();
        for (auto& t : tasks)
            t();
    }
    std::optional<std::string> save_file(const SaveDialogOptions&) override { return {}; }
    std::optional<std::string> pick_folder(const std::optional<std::string>&,
                                           const std::optional<std::string>&) override {
        return {};
    }
};

inline std::filesystem::path fresh_temp_dir(const std::string& name) {
    // The process id keeps test processes running at the same time apart; the same name used twice
    // in one process gives the same folder, emptied again.
    auto dir = std::filesystem::temp_directory_path() /
               ("lumaro-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace lumaro::testing
