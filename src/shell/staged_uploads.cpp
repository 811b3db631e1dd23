#include "shell/staged_uploads.h"

#include "support/bridge_names.h"

#include <gio/gunixfdlist.h>

namespace lumaro::shell {

namespace {

// Room for two 10 MB arguments; a larger one travels in the request body. Pages are only
// backed once they are written.
constexpr std::size_t kRingBytes = kUploadRingHeaderBytes + (std::size_t{32} << 20);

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
    return reader_->claim(*upload);
}

} // namespace lumaro::shell
