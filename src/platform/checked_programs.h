#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace lumaro {

// Programs that passed a check, each remembered with the identity of its file at the time, so
// a later call can skip the check while the file is still the same one. A file changed less
// than `settle` before its check is not remembered: a coarse change time could then match an
// edit made just after the check.
class CheckedPrograms {
  public:
    explicit CheckedPrograms(std::chrono::seconds settle = std::chrono::seconds(2))
        : settle_(settle) {}

    // Whether the program passed a check while its file is the same one as then.
    bool remembers(const std::filesystem::path& program) const;
    // Runs the check and returns its verdict; a pass on a settled file is remembered, any
    // earlier pass of the program is forgotten first.
    bool check(const std::filesystem::path& program, const std::function<bool()>& passes);

  private:
    struct Identity {
        dev_t dev;
        ino_t ino;
        off_t size;
        mode_t mode;
        std::chrono::nanoseconds mtime;
        std::chrono::nanoseconds ctime;
        bool operator==(const Identity&) const = default;
    };
    static bool identify(const std::filesystem::path& program, Identity& out);

    std::chrono::seconds settle_;
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, Identity> passed_;
};

} // namespace lumaro
