/*
 * Serves one window of bytes from an open descriptor as a GInputStream. file_range_stream fills in
 * a new object, and range_read then moves offset and remaining by the same amount, so their sum
 * stays at the window's end. The object owns the descriptor: range_close can release it early, and
 * range_finalize releases it if it is still open.
 */
#include "shell/range_stream.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace lumaro::shell {

namespace {

struct FileRangeStream {
    GInputStream parent;
    int fd;
    std::uint64_t offset;
    std::uint64_t remaining;
};

struct FileRangeStreamClass {
    GInputStreamClass parent_class;
};

GType file_range_stream_get_type();

#define LUMARO_FILE_RANGE_STREAM(o)                                                                \
    (G_TYPE_CHECK_INSTANCE_CAST((o), file_range_stream_get_type(), FileRangeStream))

G_DEFINE_TYPE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM)

gssize range_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    auto* self = LUMARO_FILE_RANGE_STREAM(stream);
    // Clamped to the window: with 100 bytes remaining and a count of 4096, want is 100. Once
    // remaining is 0, the read returns 0, which means end of stream.
    const auto want = static_cast<size_t>(std::min<std::uint64_t>(count, self->remaining));
    if (want == 0)
        return 0;
    ssize_t got;
    do {
        got = pread(self->fd, buffer, want, static_cast<off_t>(self->offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        // Saved at once, because the calls that build the error may change errno.
        const int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        return -1;
    }
    self->offset += static_cast<std::uint64_t>(got);
    self->remaining -= static_cast<std::uint64_t>(got);
    return got;
}

gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = LUMARO_FILE_RANGE_STREAM(stream);
    if (self->fd >= 0)
        ::close(self->fd);
    // Marks the descriptor as gone, so range_finalize does not close a number that may by then
    // belong to another file.
    self->fd = -1;
    return TRUE;
}

void range_finalize(GObject* object) {
    auto* self = LUMARO_FILE_RANGE_STREAM(object);
    if (self->fd >= 0)
        ::close(self->fd);
    G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = range_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = range_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = range_close;
}

void file_range_stream_init(FileRangeStream* self) {
    self->fd = -1;
    self->offset = 0;
    self->remaining = 0;
}

} // namespace

GObjectPtr<GInputStream> file_range_stream(int fd, std::uint64_t offset, std::uint64_t length) {
    auto* self = LUMARO_FILE_RANGE_STREAM(g_object_new(file_range_stream_get_type(), nullptr));
    self->fd = fd;
    self->offset = offset;
    self->remaining = length;
    return GObjectPtr<GInputStream>(G_INPUT_STREAM(self));
}

} // namespace lumaro::shell
