#pragma once

#include "support/result.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumaro {

struct ChildOptions {
    // Otherwise standard output goes to /dev/null.
    bool capture_out = false;
    // The child's process group is killed when the child neither writes nor ends for this long.
    std::chrono::milliseconds inactivity_limit{std::chrono::minutes(2)};
};

struct ChildExit {
    int exit_code = -1;   // -1 when ended by a signal
    bool stalled = false; // killed after the inactivity limit
    std::string out;      // standard output, when captured
    std::string err_tail; // the end of standard error, for diagnostics
};

// A child process started from an argument vector, never through a shell and never through a
// search-path lookup: argv[0] must be a path. It runs in a process group of its own with an
// empty standard input. Standard error is drained while it runs, so a chatty child cannot
// block on a full pipe. A child that was not waited for is killed and reaped on destruction.
class WatchedChild {
  public:
    static Result<WatchedChild> start(const std::vector<std::string>& argv,
                                      const ChildOptions& options);

    WatchedChild(WatchedChild&& other) noexcept;
    WatchedChild& operator=(WatchedChild&&) = delete;
    ~WatchedChild();

    // Reads the child's output to its end and reaps it; call once.
    Result<ChildExit> wait();

  private:
    WatchedChild(pid_t pid, int pidfd, int err_fd, int out_fd, std::chrono::milliseconds limit);
    void kill_and_reap();
    void close_fds();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int err_fd_ = -1;
    int out_fd_ = -1;
    std::chrono::milliseconds limit_;
};

// Starts and waits in one step; a start failure and a wait failure both come back as the error.
Result<ChildExit> run_watched(const std::vector<std::string>& argv, const ChildOptions& options);

} // namespace lumaro
