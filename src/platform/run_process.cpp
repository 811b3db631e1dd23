/*
 * Starts a program with posix_spawn, its standard output and standard error each redirected into a
 * pipe, and collects both until they close. The parent drops its copies of the write ends right
 * after the spawn, then polls the two read ends together, so a child that fills one pipe is not
 * stuck while the other is being read. The child is reaped only after both streams are finished,
 * which gives the exit code.
 */
#include "platform/run_process.h"

#include "support/text_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumaro {

namespace {

// Closes its descriptor when it leaves scope, so early returns leak nothing; -1 marks it as empty.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    read_end.fd = fds[0];
    write_end.fd = fds[1];
    return true;
}

} // namespace

Result<ProcessOutput> run_and_capture(const std::vector<std::string>& argv) {
    if (argv.empty())
        return fail(io_error_text(EINVAL));
    Fd out_r, out_w, err_r, err_w;
    if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w))
        return fail(io_error_text(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);

    // The pointers borrow from argv's strings, and the list must end in a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    // A name without a slash, such as "ls", is looked up in PATH; "/bin/ls" or "./ls" is used as
    // it stands.
    const int rc =
        argv[0].find('/') == std::string::npos
            ? ::posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ)
            : ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (rc != 0)
        return fail(io_error_text(rc));
    // While this process held a write end, the reads below would never see end of file.
    out_w.reset();
    err_w.reset();

    ProcessOutput result;
    pollfd fds[2] = {{out_r.fd, POLLIN, 0}, {err_r.fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so a finished stream drops out while the other
                // continues; out_r or err_r still closes it later.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(io_error_text(errno));
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace lumaro
