/*
 * Ties a path to a held descriptor and to the name the kernel reports for it. The name is read
 * back from that descriptor, not from the path, so both describe the same object; canonical_path
 * keeps only the name and lets the descriptor close.
 */
#include "platform/open_folder.h"

#include "support/text_checks.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaro {

Result<OpenFolder> open_folder(const std::string& path) {
    if (!fits_c_path(path))
        return fail(io_error_text(EINVAL));
    UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd)
        return fail(io_error_text(errno));
    const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n < 0)
        return fail(io_error_text(errno));
    // readlink cuts a longer target short without an error, so a completely full buffer is treated
    // as too long.
    if (static_cast<size_t>(n) == sizeof buf)
        return fail(io_error_text(ENAMETOOLONG));
    return OpenFolder{std::move(fd), std::string(buf, static_cast<size_t>(n))};
}

bool same_object(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

Result<std::string> canonical_path(const std::string& path) {
    auto folder = open_folder(path);
    if (!folder)
        return std::move(folder).take_error();
    return std::move(folder->canonical);
}

} // namespace lumaro
