#include "shell/range_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lumaro::shell {

namespace {

// WebKit reads a scheme's stream 8 KiB at a time. A read on a thread of its own for each of
// those held the page to about 30 MB/s, so a worker thread reads a whole block ahead and the
// reads it holds are answered at once on the caller's thread.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

struct FileRangeStream {
    GInputStream parent;
    int fd;
    std::uint64_t offset;    // of the next byte to read from the file
    std::uint64_t remaining; // bytes of the range not yet read from the file
    GByteArray* block;
    std::size_t block_at; // first byte of the block not yet handed out
};

struct FileRangeStreamClass {
    GInputStreamClass parent_class;
};

GType file_range_stream_get_type();

#define LUMARO_FILE_RANGE_STREAM(o)                                                                \
    (G_TYPE_CHECK_INSTANCE_CAST((o), file_range_stream_get_type(), FileRangeStream))

G_DEFINE_TYPE(FileRangeStream, file_range_stream, G_TYPE_INPUT_STREAM)

// Hands out what the block holds; 0 once it is used up.
gsize take_from_block(FileRangeStream* self, void* buffer, gsize count) {
    const std::size_t held = self->block->len - self->block_at;
    const std::size_t n = std::min<std::size_t>(held, count);
    std::memcpy(buffer, self->block->data + self->block_at, n);
    self->block_at += n;
    return n;
}

gssize read_file(FileRangeStream* self, void* buffer, gsize count, GError** error) {
    const auto want = static_cast<size_t>(std::min<std::uint64_t>(count, self->remaining));
    if (want == 0)
        return 0;
    ssize_t got;
    do {
        got = pread(self->fd, buffer, want, static_cast<off_t>(self->offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int code = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
        return -1;
    }
    self->offset += static_cast<std::uint64_t>(got);
    self->remaining -= static_cast<std::uint64_t>(got);
    return got;
}

gssize range_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    auto* self = LUMARO_FILE_RANGE_STREAM(stream);
    if (const gsize taken = take_from_block(self, buffer, count))
        return static_cast<gssize>(taken);
    return read_file(self, buffer, count, error);
}

struct PendingRead {
    void* buffer;
    gsize count;
};

// On a worker thread: fills the block from the file, then answers the read from it.
void fill_block(GTask* task, gpointer source, gpointer data, GCancellable*) {
    auto* self = LUMARO_FILE_RANGE_STREAM(source);
    auto* read = static_cast<PendingRead*>(data);
    g_byte_array_set_size(self->block, kBlockBytes);
    self->block_at = 0;
    GError* error = nullptr;
    const gssize got = read_file(self, self->block->data, kBlockBytes, &error);
    g_byte_array_set_size(self->block, got > 0 ? static_cast<guint>(got) : 0);
    if (got < 0)
        g_task_return_error(task, error);
    else
        g_task_return_int(task,
                          static_cast<gssize>(take_from_block(self, read->buffer, read->count)));
}

void range_read_async(GInputStream* stream, void* buffer, gsize count, int,
                      GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
    auto* self = LUMARO_FILE_RANGE_STREAM(stream);
    GTask* task = g_task_new(stream, cancellable, callback, user_data);
    const gsize taken = take_from_block(self, buffer, count);
    if (taken > 0 || self->remaining == 0 || count == 0) {
        g_task_return_int(task, static_cast<gssize>(taken));
    } else {
        auto* read = g_new(PendingRead, 1);
        *read = {buffer, count};
        g_task_set_task_data(task, read, g_free);
        g_task_run_in_thread(task, fill_block);
    }
    g_object_unref(task);
}

gssize range_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean range_close(GInputStream* stream, GCancellable*, GError**) {
    auto* self = LUMARO_FILE_RANGE_STREAM(stream);
    if (self->fd >= 0)
        ::close(self->fd);
    self->fd = -1;
    return TRUE;
}

void range_finalize(GObject* object) {
    auto* self = LUMARO_FILE_RANGE_STREAM(object);
    if (self->fd >= 0)
        ::close(self->fd);
    g_byte_array_unref(self->block);
    G_OBJECT_CLASS(file_range_stream_parent_class)->finalize(object);
}

void file_range_stream_class_init(FileRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = range_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = range_read;
    G_INPUT_STREAM_CLASS(klass)->read_async = range_read_async;
    G_INPUT_STREAM_CLASS(klass)->read_finish = range_read_finish;
    G_INPUT_STREAM_CLASS(klass)->close_fn = range_close;
}

void file_range_stream_init(FileRangeStream* self) {
    self->fd = -1;
    self->offset = 0;
    self->remaining = 0;
    self->block = g_byte_array_new();
    self->block_at = 0;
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
