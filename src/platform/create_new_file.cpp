/*
 * Creates a file under a name not yet in use, fills it, and removes it again if filling or closing
 * fails. The path and byte versions both lead to create_new_file_with, which does the work through
 * a fill callback.
 */
#include "platform/create_new_file.h"

#include "platform/fd_io.h"
#include "support/text_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumaro {

Result<NewFile> create_new_file_with(int folder_fd, const std::string& name, const FileFill& fill) {
    if (!fits_c_path(name))
        return fail(io_error_text(EINVAL));
    // O_CREAT with O_EXCL tests and creates in one step, so a file that appears meanwhile is
    // reported as taken, not overwritten.
    UniqueFd fd(::openat(folder_fd, name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
        if (errno == EEXIST)
            return NewFile::name_taken;
        return fail(io_error_text(errno));
    }
    auto written = fill(fd.get());
    // Closed before success is reported, since close can still bring a write error.
    if (written)
        written = fd.close_checked();
    if (!written) {
        ::unlinkat(folder_fd, name.c_str(), 0);
        return std::move(written).take_error();
    }
    return NewFile::created;
}

Result<NewFile> create_new_file_at(int folder_fd, const std::string& name,
                                   std::span<const std::uint8_t> data) {
    return create_new_file_with(folder_fd, name, [data](int fd) { return write_all(fd, data); });
}

Result<NewFile> create_new_file(const std::string& path, std::span<const std::uint8_t> data) {
    return create_new_file_at(AT_FDCWD, path, data);
}

} // namespace lumaro
