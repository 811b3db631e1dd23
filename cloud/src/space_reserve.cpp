#include "space_reserve.h"

#include <fcntl.h>
#include <iostream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace cloud {

namespace {

// Below this much free space a sign-in may not find room for its few pages.
constexpr std::uint64_t kNearlyFull = 512 * 1024;

} // namespace

SpaceReserve::SpaceReserve(std::filesystem::path file, std::uint64_t bytes)
    : file_(std::move(file)), bytes_(bytes) {
    // A reserve left by the last run is already allocated and costs nothing to keep.
    held_ = allocate();
}

void SpaceReserve::before_essential_write() {
    std::lock_guard lock(mutex_);
    if (!held_) {
        take_back();
        return;
    }
    if (free_bytes() < kNearlyFull) {
        ::unlink(file_.c_str());
        held_ = false;
        std::cerr << "lumaro-cloud: the data folder's disk is nearly full; its space reserve is "
                     "given back so sign-in and purges can go on\n";
    }
}

bool SpaceReserve::before_write() {
    std::lock_guard lock(mutex_);
    return held_ || take_back();
}

bool SpaceReserve::take_back() {
    // Only with room to spare: taking the reserve must not leave the disk nearly full again.
    if (free_bytes() < bytes_ + kNearlyFull || !allocate()) {
        return false;
    }
    held_ = true;
    std::cerr << "lumaro-cloud: the data folder's disk has room again; space reserve restored\n";
    return true;
}

bool SpaceReserve::allocate() {
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const bool allocated = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes_)) == 0;
    ::close(fd);
    if (!allocated) {
        ::unlink(file_.c_str());
    }
    return allocated;
}

std::uint64_t SpaceReserve::free_bytes() const {
    struct statvfs disk {};
    if (::statvfs(file_.parent_path().c_str(), &disk) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

} // namespace cloud
