#include "shell/staged_uploads.h"

#include "support/bridge_names.h"

#include <algorithm>
#include <gio/gunixfdlist.h>

namespace lumaro::shell {

namespace {

// Every argument travels here, so the ring holds the largest one a page sends. Pages are only
// backed once written, and those read more than the last 32 MiB ago are given back.
constexpr std::uint64_t kRingCapacity = std::uint64_t{1} << 30;
constexpr std::size_t kRingBytes = kUploadRingHeaderBytes + kRingCapacity;
constexpr std::uint64_t kKeptBehindReadMark = kUploadRingKeptFreeBytes;

} // namespace

void StagedUploads::attach(WebKitWebView* view) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), this);
}

gboolean StagedUploads::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    if (std::string_view(webkit_user_message_get_name(message)) != kUploadRingMessage)
        return FALSE;
    auto* uploads = static_cast<StagedUploads*>(self);
    uploads->reader_.reset();
    uploads->memory_ = {};
    uploads->discarded_ = 0;
    auto memory = SharedMemory::create(kRingBytes);
    GUnixFDList* fds = g_unix_fd_list_new();
    if (memory && g_unix_fd_list_append(fds, memory->fd(), nullptr) >= 0) {
        uploads->memory_ = std::move(*memory);
        uploads->reader_.emplace(uploads->memory_.bytes());
    }
    // Without memory the reply carries no descriptor, and the page sends bodies as before.
    webkit_user_message_send_reply(
        message, webkit_user_message_new_with_fd_list(kUploadRingMessage.data(), nullptr, fds));
    g_object_unref(fds);
    return TRUE;
}

Result<Bytes> StagedUploads::claim(std::string_view staged_header) {
    const auto upload = parse_staged_upload(staged_header);
    if (!upload)
        return fail("the staged bytes are named wrongly: " + std::string(staged_header));
    if (!reader_)
        return fail("no staged bytes can be read: the shared memory is gone");
    return reader_->claim(*upload,
                          [this](std::uint64_t released) { discard_read_pages(released); });
}

void StagedUploads::discard_read_pages(std::uint64_t released) {
    if (released < discarded_ + 2 * kKeptBehindReadMark)
        return;
    const std::uint64_t until = released - kKeptBehindReadMark;
    // At most one lap, split where it wraps round the end of the region.
    std::uint64_t from = std::max(discarded_, until > kRingCapacity ? until - kRingCapacity : 0);
    while (from < until) {
        const std::uint64_t offset = from % kRingCapacity;
        const std::uint64_t length = std::min(until - from, kRingCapacity - offset);
        memory_.discard(kUploadRingHeaderBytes + offset, length);
        from += length;
    }
    discarded_ = until;
}

} // namespace lumaro::shell
