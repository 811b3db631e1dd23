/*
 * Lets the media library read a byte array as if it were a file. The library calls the static read
 * and seek functions with the object's address, and both work on one position counted from the
 * start offset. That address is why the object must stay in place while its context is in use.
 */
#include "audio/memory_input.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace lumaro::av {

namespace {

constexpr int kBufferBytes = 64 * 1024;

} // namespace

// The bytes are moved in first, so the clamp sees their real size; a start past the end gives an
// empty stream.
MemoryInput::MemoryInput(Bytes data, std::size_t start)
    : data_(std::move(data)), start_(std::min(start, data_.size())) {
    // The buffer must come from the library's allocator, since the library may free or replace it.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer == nullptr)
        return;
    io_ = avio_alloc_context(buffer, kBufferBytes, 0, this, &MemoryInput::read, nullptr,
                             &MemoryInput::seek);
    if (io_ == nullptr)
        av_free(buffer);
}

MemoryInput::~MemoryInput() {
    if (io_ == nullptr)
        return;
    // The library may have replaced the buffer it was given; free the current one.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
}

int MemoryInput::read(void* opaque, std::uint8_t* buf, int buf_size) {
    auto& self = *static_cast<MemoryInput*>(opaque);
    const std::size_t left = self.size() - self.pos_;
    if (left == 0)
        return AVERROR_EOF;
    const std::size_t n = std::min(left, static_cast<std::size_t>(std::max(buf_size, 0)));
    std::memcpy(buf, self.data_.data() + self.start_ + self.pos_, n);
    self.pos_ += n;
    return static_cast<int>(n);
}

std::int64_t MemoryInput::seek(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<std::int64_t>(self.size());
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    // A size query returns the length and leaves the position alone.
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<std::int64_t>(self.pos_);
        break;
    case SEEK_END:
        base = size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Subtracting from the limits avoids overflow in base + offset. Landing exactly on the end is
    // allowed, and the next read then reports end of file.
    if (offset < -base || offset > size - base)
        return AVERROR(EINVAL);
    self.pos_ = static_cast<std::size_t>(base + offset);
    return base + offset;
}

} // namespace lumaro::av
