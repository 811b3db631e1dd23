/*
 * Shared helpers for the file tests: a clock and dialogs under the test's control, temporary
 * folders, and short ways to read, write and list files. A test gives the clock's source to a
 * queue and then moves now, or sets the dialog answers before a command runs and reads the
 * recorded calls afterwards.
 */
#pragma once

#include "commands/approved_dir_queue.h"
#include "commands/file_dialogs.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace lumaro::testing {

// A clock the test moves by hand.
struct ManualClock {
    // Starts well above zero, so tests can also step back in time.
    ApprovedDirQueue::Clock::time_point now{std::chrono::hours(1000)};
    ApprovedDirQueue::ClockSource source() {
        // Reads now at each call, so later moves reach a queue already built. The clock must
        // outlive that queue and stay where it is.
        return [this] { return now; };
    }
};

// Dialogs that answer from a script and remember what they were shown.
struct ScriptedDialogs : FileDialogs {
    // Left unset, an answer acts as a cancel.
    std::optional<std::string> save_answer;
    std::optional<std::string> folder_answer;
    std::vector<SaveDialogOptions> save_calls;
    int folder_calls = 0;
    // Holds the last title only, while folder_starts keeps one entry per call.
    std::optional<std::string> folder_title;
    std::vector<std::optional<std::string>> folder_starts;

    std::optional<std::string> save_file(const SaveDialogOptions& options) override {
        save_calls.push_back(options);
        return save_answer;
    }
    std::optional<std::string> pick_folder(const std::optional<std::string>& title,
                                           const std::optional<std::string>& start) override {
        ++folder_calls;
        folder_title = title;
        folder_starts.push_back(start);
        return folder_answer;
    }
};

// A fresh, empty folder for one test, removed when it goes.
struct TempFolder {
    std::filesystem::path path;
    // The process id keeps test programs that run at once apart. Within one process, two live
    // folders need different names, or the second would wipe the first.
    explicit TempFolder(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("lumaro-" + name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The overload with an error code does not throw on a failed removal, which in a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& rest) const { return (path / rest).string(); }
};

// A file that cannot be opened reads as "", the same as an empty one.
inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text can be read back at
    // once.
    std::ofstream(file, std::ios::binary) << text;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace lumaro::testing
