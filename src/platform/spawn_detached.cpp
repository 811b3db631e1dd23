/*
 * Validates the arguments, spawns the program with an empty standard input and leaves a background
 * thread to reap it. The caller gets an answer as soon as the spawn has succeeded or failed, and
 * the exit status is dropped.
 */
#include "platform/spawn_detached.h"

#include "platform/fd_io.h"
#include "support/text_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace lumaro {

namespace {

// Destroys the action list on every return path; copying is disabled because two owners would
// destroy it twice.
class SpawnActions {
  public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

} // namespace

Result<void> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty())
        return fail(io_error_text(EINVAL));
    for (const auto& arg : argv)
        if (!fits_c_path(arg))
            return fail(io_error_text(EINVAL));
    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The argument list is ended by a null pointer, not by a count.
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    if (rc != 0)
        return fail(io_error_text(rc));
    // pid is captured by value because this function returns while the thread is still waiting.
    // Without the waitpid, an ended child would stay a zombie for as long as this process runs.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace lumaro
