#include "shell/staged_uploads.h"

#include "platform/copy_room.h"
#include "support/bridge_names.h"

#include <gio/gunixfdlist.h>

namespace lumaro::shell {

namespace {

// Every argument travels here, so the ring holds the largest one a page sends. Pages are only
// backed once written. Uploads go back to the beginning of the ring whenever they can, so its
// first 256 MiB (room for a twenty-minute WAV take) stay backed for the next call instead of
// being faulted in again each time; room past them is given back once read.
constexpr std::uint64_t kRingCapacity = std::uint64_t{1} << 30;
constexpr std::uint64_t kKeptBacked = std::uint64_t{256} << 20;
constexpr std::size_t kRingBytes = kUploadRingHeaderBytes + kRingCapacity;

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
    auto memory = SharedMemory::create(kRingBytes);
    GUnixFDList* fds = g_unix_fd_list_new();
    if (memory && g_unix_fd_list_append(fds, memory->fd(), nullptr) >= 0) {
        uploads->memory_ = std::move(*memory);
        uploads->reader_.emplace(uploads->memory_.bytes(), room_for_copy);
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
    return reader_->claim(*upload, [this](std::uint64_t from, std::uint64_t until) {
        discard_read_pages(from, until);
    });
}

void StagedUploads::discard_read_pages(std::uint64_t from, std::uint64_t until) {
    // Only the room just read: the writer may be a lap ahead of anything older.
    for (const auto& [offset, length] : room_to_give_back(from, until, kRingCapacity, kKeptBacked))
        memory_.discard(kUploadRingHeaderBytes + offset, length);
}

} // namespace lumaro::shell
