#include "platform/replace_file.h"

#include "platform/fd_io.h"
#include "support/text_checks.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaro {

namespace {

// The permission bits of the file now at `name`, nullopt when there is none. The probe is
// an open for writing without following a link, so a link, a read-only file or a folder
// fail here with the error the write itself would meet.
Result<std::optional<mode_t>> existing_target_mode(int folder_fd, const std::string& name) {
    UniqueFd fd(::openat(folder_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<mode_t>{};
        return fail(io_error_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(io_error_text(errno));
    // A pipe or a device cannot be replaced by a regular file without changing what it is.
    if (!S_ISREG(st.st_mode))
        return fail(io_error_text(EINVAL));
    return std::optional<mode_t>(st.st_mode & 07777);
}

std::string temporary_name() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char buf[32];
    std::snprintf(buf, sizeof buf, ".lumaro-%016llx.part", static_cast<unsigned long long>(rng()));
    return buf;
}

// A fresh temporary file in the folder; its name is short so it fits beside any target.
Result<std::pair<UniqueFd, std::string>> create_temporary(int folder_fd) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = temporary_name();
        UniqueFd fd(::openat(folder_fd, name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd)
            return std::pair{std::move(fd), std::move(name)};
        if (errno != EEXIST)
            return fail(io_error_text(errno));
    }
    return fail(io_error_text(EEXIST));
}

Result<void> fill_and_rename(int folder_fd, UniqueFd fd, const std::string& temp_name,
                             const std::string& name, std::optional<mode_t> mode,
                             const FileFill& fill) {
    if (mode && ::fchmod(fd.get(), *mode) != 0)
        return fail(io_error_text(errno));
    if (auto written = fill(fd.get()); !written)
        return written;
    if (::fsync(fd.get()) != 0)
        return fail(io_error_text(errno));
    if (auto closed = fd.close_checked(); !closed)
        return closed;
    if (::renameat(folder_fd, temp_name.c_str(), folder_fd, name.c_str()) != 0)
        return fail(io_error_text(errno));
    return {};
}

} // namespace

Result<void> replace_file_at(int folder_fd, const std::string& name,
                             std::span<const std::uint8_t> data) {
    return replace_file_with(folder_fd, name, [data](int fd) { return write_all(fd, data); });
}

Result<void> replace_file_with(int folder_fd, const std::string& name, const FileFill& fill) {
    if (!fits_c_path(name))
        return fail(io_error_text(EINVAL));
    auto mode = existing_target_mode(folder_fd, name);
    if (!mode)
        return std::move(mode).take_error();
    auto temp = create_temporary(folder_fd);
    if (!temp)
        return std::move(temp).take_error();
    auto& [fd, temp_name] = *temp;
    auto done = fill_and_rename(folder_fd, std::move(fd), temp_name, name, *mode, fill);
    if (!done)
        ::unlinkat(folder_fd, temp_name.c_str(), 0);
    return done;
}

} // namespace lumaro
