/*
 * Closes descriptors and writes whole buffers, turning errno into an error code or text.
 */
#include "platform/fd_io.h"

#include "support/text_checks.h"

#include <cerrno>
#include <unistd.h>

namespace lumaro {

void UniqueFd::reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Result<void> UniqueFd::close_checked() {
    // Given up before the close, so the destructor cannot close the same number again once another
    // file may hold it.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        return fail(io_error_text(errno));
    return {};
}

std::error_code write_fully(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {errno, std::system_category()};
        }
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        // After 4 of 10 bytes are taken, the next round offers the remaining 6.
        data = data.subspan(static_cast<size_t>(n));
    }
    return {};
}

Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
    // The category tells an errno value from the generic error of a write that took nothing, which
    // has its own text.
    if (const auto ec = write_fully(fd, data))
        return fail(ec.category() == std::system_category() ? io_error_text(ec.value())
                                                            : "failed to write whole buffer");
    return {};
}

} // namespace lumaro
