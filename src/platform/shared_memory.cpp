/*
 * Creates or adopts a memory file descriptor and maps the whole of it shared, so writes through
 * one mapping appear in the others. A new region is sized, then sealed, then mapped, in that
 * order, while an adopted one takes its size from the descriptor. The object owns the mapping and
 * hands it on by move, leaving the source empty.
 */
#include "platform/shared_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lumaro {

namespace {

Error system_failure(const char* what) {
    return fail(std::string(what) + ": " + std::strerror(errno));
}

Result<void*> map_whole(int fd, std::size_t size) {
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
        return system_failure("the shared memory could not be mapped");
    return base;
}

} // namespace

// The source is left with a null base, so its destructor unmaps nothing.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : fd_(std::move(other.fd_)), base_(std::exchange(other.base_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        // The old mapping has to go while base_ and size_ still describe it.
        unmap();
        fd_ = std::move(other.fd_);
        base_ = std::exchange(other.base_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    unmap();
}

void SharedMemory::unmap() {
    if (base_ != nullptr)
        munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
}

void SharedMemory::discard(std::size_t offset, std::size_t length) const {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The start rounds up and the end rounds down to page bounds. With 4096-byte pages, offset
    // 6144 and length 16384 give first 8192 and end 20480, so three pages go. A range inside one
    // page leaves end at or below first and nothing is freed.
    const std::size_t first = (offset + page - 1) / page * page;
    const std::size_t end = std::min(offset + length, size_) / page * page;
    // Failing only keeps the pages, which the next lap overwrites anyway.
    if (fd_ && end > first)
        fallocate(fd_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(first),
                  static_cast<off_t>(end - first));
}

Result<SharedMemory> SharedMemory::create(std::size_t size) {
    UniqueFd fd(memfd_create("lumaro-shared", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd)
        return system_failure("no shared memory could be made");
    if (ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return system_failure("the shared memory could not be sized");
    // Must follow ftruncate, since the grow seal would refuse the sizing. F_SEAL_SEAL also stops
    // further seals from being added.
    if (fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return system_failure("the shared memory's size could not be sealed");
    auto base = map_whole(fd.get(), size);
    if (!base)
        return std::move(base).take_error();
    return SharedMemory(std::move(fd), *base, size);
}

Result<SharedMemory> SharedMemory::map(UniqueFd fd) {
    struct stat status {};
    if (fstat(fd.get(), &status) != 0)
        return system_failure("the shared memory could not be read");
    // mmap refuses a zero length, so an empty file gets its own message first.
    if (status.st_size <= 0)
        return fail("the shared memory is empty");
    const auto size = static_cast<std::size_t>(status.st_size);
    auto base = map_whole(fd.get(), size);
    if (!base)
        return std::move(base).take_error();
    return SharedMemory(std::move(fd), *base, size);
}

} // namespace lumaro
