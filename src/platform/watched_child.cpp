/*
 * Starts a child in its own process group and watches it through a pidfd and up to two pipes. One
 * poll loop drains the output, notices the exit and measures inactivity, since each wakeup
 * restarts the timeout. A positive pid_ means the child is not reaped yet: waiting or destroying
 * the object clears that debt, and a move passes it on. Group kills come before the reaping
 * waitpid, because until then the pid cannot be given to another process.
 */
#include "platform/watched_child.h"

#include "support/text_checks.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace lumaro {

namespace {

// Bounds the memory that a child's standard error can take up, however much it writes.
constexpr std::size_t kErrTailBytes = 4096;

// Both ends are closed on destruction unless released; -1 marks an end that is closed, handed over
// or never opened.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    ~Pipe() {
        close_read();
        close_write();
    }
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read_end = fds[0];
        write_end = fds[1];
        return true;
    }
    // Gives up ownership, so the destructor leaves this descriptor open for its new holder.
    int release_read() { return std::exchange(read_end, -1); }
    void close_read() {
        if (read_end >= 0)
            ::close(std::exchange(read_end, -1));
    }
    void close_write() {
        if (write_end >= 0)
            ::close(std::exchange(write_end, -1));
    }
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Keeps the newest bytes: a 4000-byte tail plus 200 new ones makes 4200, so the first 104 are
// erased.
void keep_tail(std::string& tail, const char* data, std::size_t n) {
    tail.append(data, n);
    if (tail.size() > kErrTailBytes)
        tail.erase(0, tail.size() - kErrTailBytes);
}

int exit_code_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Result<WatchedChild> WatchedChild::start(const std::vector<std::string>& argv,
                                         const ChildOptions& options) {
    // A bare name is refused as not found, because posix_spawn would take it relative to the
    // current folder.
    if (argv.empty() || argv[0].find('/') == std::string::npos)
        return fail(io_error_text(ENOENT));
    Pipe err, out;
    // Without capture the out pipe stays unopened and its ends remain -1, which wait() treats as
    // already finished.
    if (!err.open() || (options.capture_out && !out.open()))
        return fail(io_error_text(errno));

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.capture_out)
        posix_spawn_file_actions_adddup2(&setup.actions, out.write_end, 1);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write_end, 2);
    // Its own process group, so a stalled child is ended with everything it started; signals
    // this process blocks or ignores are not inherited.
    sigset_t no_signals, default_signals;
    sigemptyset(&no_signals);
    sigemptyset(&default_signals);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default action
    // explicitly.
    sigaddset(&default_signals, SIGPIPE);
    // Group 0 means a new group numbered after the child's own pid, which is why killpg can be
    // given pid.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setsigmask(&setup.attr, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attr, &default_signals);
    // The attributes set above take effect only for the flags named here.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0)
        return fail(io_error_text(rc));
    // The child has its own copies; keeping these open would hide end of file from wait().
    err.close_write();
    out.close_write();
    // glibc's pidfd_open declaration lacks C linkage in C++, so the system call is made directly.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The child is already running but cannot be watched, so it is killed and reaped before the
    // failure is returned. errno is saved first because the cleanup calls can change it.
    if (pidfd < 0) {
        const int e = errno;
        ::killpg(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return fail(io_error_text(e));
    }
    return WatchedChild(pid, pidfd, err.release_read(), out.release_read(),
                        options.inactivity_limit);
}

WatchedChild::WatchedChild(pid_t pid, int pidfd, int err_fd, int out_fd,
                           std::chrono::milliseconds limit)
    : pid_(pid), pidfd_(pidfd), err_fd_(err_fd), out_fd_(out_fd), limit_(limit) {}

// The source is left with -1 everywhere, so its destructor neither kills the child nor closes
// descriptors that now belong here.
WatchedChild::WatchedChild(WatchedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)), out_fd_(std::exchange(other.out_fd_, -1)),
      limit_(other.limit_) {}

WatchedChild::~WatchedChild() {
    if (pid_ > 0)
        kill_and_reap();
    close_fds();
}

void WatchedChild::close_fds() {
    for (int* fd : {&pidfd_, &err_fd_, &out_fd_})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
}

// SIGKILL cannot be caught, so the blocking waitpid that follows is not left waiting on a child
// that ignores it.
void WatchedChild::kill_and_reap() {
    ::killpg(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

Result<ChildExit> WatchedChild::wait() {
    // pid_ is -1 after an earlier wait or a move, so such a call reports ECHILD.
    if (pid_ <= 0)
        return fail(io_error_text(ECHILD));
    ChildExit result;
    bool exited = false;
    std::array<char, 65536> buf;
    // Goes on until both pipes are closed and the exit has been seen, in whichever order they
    // come.
    while (err_fd_ >= 0 || out_fd_ >= 0 || !exited) {
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        // Rebuilt each round from what is still open. The pidfd is left out after the exit, since
        // it stays readable and would keep poll from ever reporting that nothing is left.
        for (int fd : {err_fd_, out_fd_, exited ? -1 : pidfd_})
            if (fd >= 0)
                fds[count++] = {fd, POLLIN, 0};
        // Once the child has ended, only what it already wrote is read: something it started
        // may hold the pipes open for much longer.
        const int timeout = exited ? 0 : static_cast<int>(limit_.count());
        const int n = ::poll(fds.data(), count, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            kill_and_reap();
            close_fds();
            return fail(io_error_text(e));
        }
        // Zero has two meanings: before the exit the whole limit passed in silence, which is a
        // stall; after it the pipes hold nothing more to read.
        if (n == 0) {
            if (!exited)
                result.stalled = true;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == pidfd_) {
                exited = true;
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buf.data(), buf.size());
            if (got < 0 && errno == EINTR)
                continue;
            // End of file and a read error both retire the stream; the reference selects the
            // member to reset, so the next round no longer polls it.
            if (got <= 0) {
                int& fd = fds[i].fd == err_fd_ ? err_fd_ : out_fd_;
                ::close(std::exchange(fd, -1));
                continue;
            }
            const auto size = static_cast<std::size_t>(got);
            if (fds[i].fd == out_fd_)
                result.out.append(buf.data(), size);
            else
                keep_tail(result.err_tail, buf.data(), size);
        }
    }
    // A pipe still open here means that the child ended while something else kept its write end,
    // so the rest of the group is killed too.
    if (result.stalled || err_fd_ >= 0 || out_fd_ >= 0)
        ::killpg(pid_, SIGKILL);
    close_fds();
    int status = 0;
    // Reached after the child has ended or been sent SIGKILL, so this wait is short.
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            const int e = errno;
            pid_ = -1;
            return fail(io_error_text(e));
        }
    }
    pid_ = -1;
    // A stall reports -1 even if the child managed to exit by itself just before the kill.
    result.exit_code = result.stalled ? -1 : exit_code_of(status);
    return result;
}

// If wait() fails, the local child's destructor still closes what is left and reaps a child that
// is still owed.
Result<ChildExit> run_watched(const std::vector<std::string>& argv, const ChildOptions& options) {
    auto child = WatchedChild::start(argv, options);
    if (!child)
        return std::move(child).take_error();
    return child->wait();
}

} // namespace lumaro
