/*
 * Writes new files through one owned descriptor, where -1 means none is open. A caller runs
 * create, then either write, then close to learn of late errors; the destructor closes what is
 * left but reports nothing. write_consuming feeds its buffer to write in parts and gives up the
 * pages behind each.
 */
#include "platform/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace lumaro {

namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

// Small enough that the pages freed after each part are the ones the next part's file pages
// are taken from.
constexpr std::size_t kReleasedPart = std::size_t{1} << 20;

std::uintptr_t page_down(std::uintptr_t address, std::uintptr_t page) {
    return address / page * page;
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
    // Closed only after the new open worked, so a failed create leaves the earlier file usable.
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
        // No progress and no errno: looping again might never end.
        if (n == 0)
            return std::make_error_code(std::errc::io_error);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code OutputFile::write_consuming(std::vector<std::uint8_t>& data) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data.data());
    // Rounded up, so a first page shared with other heap data stays: with 4096-byte pages, a start
    // at 4112 gives 8192.
    std::uintptr_t released = page_down(start + page - 1, page);
    std::error_code ec;
    for (std::size_t done = 0; done < data.size() && !ec;) {
        const std::size_t part = std::min(kReleasedPart, data.size() - done);
        ec = write(data.data() + done, part);
        done += part;
        // Only whole pages inside the buffer go; their contents read as zeros from now on,
        // which is why the buffer is emptied below.
        const std::uintptr_t written = page_down(start + done, page);
        if (written > released) {
            ::madvise(reinterpret_cast<void*>(released), written - released, MADV_DONTNEED);
            released = written;
        }
    }
    // Swapping with an empty vector frees the storage too, which clear would keep.
    std::vector<std::uint8_t>().swap(data);
    return ec;
}

std::error_code OutputFile::close() {
    if (fd_ < 0)
        return {};
    // fd_ is reset before the result is known, so the destructor cannot close that number again,
    // even after an error.
    if (::close(std::exchange(fd_, -1)) != 0)
        return last_error();
    return {};
}

} // namespace lumaro
