#include "platform/output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace lumaro {

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

} // namespace

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::error_code OutputFile::create(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return last_error();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    return {};
}

std::error_code OutputFile::write(const void* data, std::size_t size) {
    if (fd_ < 0)
        return std::make_error_code(std::errc::bad_file_descriptor);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code OutputFile::close() {
    if (fd_ < 0)
        return {};
    if (::close(std::exchange(fd_, -1)) != 0)
        return last_error();
    return {};
}

} // namespace lumaro
