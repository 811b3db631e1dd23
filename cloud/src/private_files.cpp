/*
 * Writes, appends to and reads files through POSIX calls, keeping what it creates to the owner. A
 * replacement is built in full beside its target and takes the target's name as the last step,
 * while an append goes straight to the file. Failures come back as false with a text in `error`.
 */
#include "private_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto.h"

namespace cloud {

namespace {

// Owns one descriptor and closes it on every way out; copying is off, since two owners would close
// the same number twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Reports a failed close, which can be the first sign of a lost write. The descriptor is
    // forgotten either way, so the destructor does not close it again.
    bool close_checked() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

  private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only a part: if it takes 4 of 10 bytes, the next round sends the other 6.
        // An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

bool make_private_dir(const std::filesystem::path& dir, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // An existing folder is no error for create_directories, so its mode is narrowed here as well.
    if (ec || ::chmod(dir.c_str(), 0700) != 0) {
        error = "cannot create folder " + dir.string();
        return false;
    }
    return true;
}

bool write_private_file(const std::filesystem::path& file, std::string_view bytes,
                        std::string& error) {
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    const std::filesystem::path temp = file.string() + ".tmp-" + random_hex_id();
    FileDescriptor fd(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // fsync comes before rename, so the final name is not given to data still waiting to reach the
    // disk.
    if (fd.get() < 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
        !fd.close_checked() || ::rename(temp.c_str(), file.c_str()) != 0) {
        // Saved at once, since unlink may change errno and callers read it.
        const int err = errno;
        error = "cannot write " + file.string() + ": " + std::strerror(err);
        ::unlink(temp.c_str());
        errno = err;
        return false;
    }
    return true;
}

bool append_private_line(const std::filesystem::path& file, std::string_view line,
                         std::string& error) {
    FileDescriptor fd(
        ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The mode given to open counts only when the file is created; fchmod narrows one that already
    // existed.
    if (fd.get() < 0 || ::fchmod(fd.get(), 0600) != 0 ||
        !write_all(fd.get(), std::string(line) + "\n") || !fd.close_checked()) {
        error = "cannot append to " + file.string();
        return false;
    }
    return true;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream out;
    // An empty file gives an empty string; nullopt means it could not be opened.
    out << in.rdbuf();
    return out.str();
}

} // namespace cloud
