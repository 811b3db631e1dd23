#pragma once

#include "support/command.h"

#include <cstddef>
#include <memory>

struct AVIOContext;

namespace lumaro::av {

// A read-only, seekable media stream over bytes held in memory. The stream owns the bytes;
// it must outlive every format context that reads through it.
class MemoryInput {
  public:
    // Reading starts at `start`; the stream's positions are relative to it.
    MemoryInput(Bytes data, std::size_t start);
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;
    ~MemoryInput();

    // nullptr when the library could not allocate the stream.
    AVIOContext* context() const { return io_; }
    std::size_t size() const { return data_.size() - start_; }

  private:
    static int read(void* opaque, std::uint8_t* buf, int buf_size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    Bytes data_;
    std::size_t start_;
    std::size_t pos_ = 0;
    AVIOContext* io_ = nullptr;
};

} // namespace lumaro::av
