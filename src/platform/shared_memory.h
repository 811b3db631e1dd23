#pragma once

#include "platform/fd_io.h"
#include "support/result.h"

#include <cstddef>
#include <span>

namespace lumaro {

// Memory mapped from a file descriptor that another process can map too.
class SharedMemory {
  public:
    SharedMemory() = default;
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    std::span<std::byte> bytes() const { return {static_cast<std::byte*>(base_), size_}; }
    int fd() const { return fd_.get(); }

    // Gives the pages wholly inside [offset, offset + length) back to the system; they read as
    // zeros in every process's mapping until written again.
    void discard(std::size_t offset, std::size_t length) const;

    // A new anonymous region of this size. Its size is sealed, so the other process can
    // neither shrink it under this one's mapping nor grow it.
    static Result<SharedMemory> create(std::size_t size);
    // Maps a region another process created, whole; the descriptor is taken over.
    static Result<SharedMemory> map(UniqueFd fd);

  private:
    SharedMemory(UniqueFd fd, void* base, std::size_t size)
        : fd_(std::move(fd)), base_(base), size_(size) {}
    void unmap();

    UniqueFd fd_;
    void* base_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace lumaro
