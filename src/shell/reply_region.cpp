#include "shell/reply_region.h"

#include "support/bridge_names.h"
#include "support/text_checks.h"

#include <cerrno>
#include <gio/gunixfdlist.h>
#include <random>
#include <unistd.h>

namespace lumaro::shell {

namespace {

// Several reads at once each take pieces of up to 16 MiB. Pages are only backed once written;
// the first 32 MiB, which reads one or two at a time keep to, stay backed, and the rest are
// given back once the ring drains.
constexpr std::uint64_t kRingCapacity = std::uint64_t{256} << 20;
constexpr std::uint64_t kMaxPiece = std::uint64_t{16} << 20;
constexpr std::uint64_t kKeptBacked = std::uint64_t{32} << 20;
// How long a reply waits for the page before its room may go to another.
constexpr auto kHold = std::chrono::seconds(10);

std::uint64_t random_first_token() {
    std::random_device source;
    return (std::uint64_t{source()} << 16) + 1;
}

// Reads exactly `into.size()` bytes at `offset`; a file that ends sooner changed meanwhile.
std::string read_at(int fd, std::uint64_t offset, std::span<std::byte> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got =
            pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return "asset cannot be read: " + io_error_text(errno);
        if (got == 0)
            return "asset changed while it was read";
        done += static_cast<std::size_t>(got);
    }
    return {};
}

} // namespace

struct ReplyRegion::Ring {
    explicit Ring(SharedMemory shared)
        : memory(std::move(shared)),
          writer(memory.bytes(), random_first_token(), kMaxPiece, kHold, kKeptBacked) {}
    SharedMemory memory;
    std::mutex lock;
    ReplyRingWriter writer;
};

void ReplyRegion::attach(WebKitWebView* view) {
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), this);
}

std::shared_ptr<ReplyRegion::Ring> ReplyRegion::current() const {
    std::lock_guard guard(lock_);
    return ring_;
}

gboolean ReplyRegion::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    if (std::string_view(webkit_user_message_get_name(message)) != kReplyRingMessage)
        return FALSE;
    auto* region = static_cast<ReplyRegion*>(self);
    std::shared_ptr<Ring> ring;
    GUnixFDList* fds = g_unix_fd_list_new();
    if (auto memory = SharedMemory::create(kReplyRingHeaderBytes + kRingCapacity))
        if (g_unix_fd_list_append(fds, memory->fd(), nullptr) >= 0)
            ring = std::make_shared<Ring>(std::move(*memory));
    {
        std::lock_guard guard(region->lock_);
        region->ring_ = ring;
    }
    // Without memory the reply carries no descriptor, and the page reads through the scheme.
    webkit_user_message_send_reply(
        message, webkit_user_message_new_with_fd_list(kReplyRingMessage.data(), nullptr, fds));
    g_object_unref(fds);
    return TRUE;
}

ReplyFill ReplyRegion::fill(int fd, std::uint64_t offset, std::uint64_t length) {
    const auto ring = current();
    if (!ring)
        return {};
    std::optional<ReplyPlace> place;
    {
        std::lock_guard guard(ring->lock);
        place = ring->writer.reserve(length, ReplyRingWriter::Clock::now());
        for (const auto& span : ring->writer.take_idle())
            ring->memory.discard(kReplyRingHeaderBytes + span.offset, span.length);
    }
    if (!place)
        return {ReplyFill::Outcome::full, {}, {}};
    // Reserved room is this read's alone, so the copy runs without the lock.
    std::string error = read_at(fd, offset, ring->writer.bytes_of(*place));
    std::lock_guard guard(ring->lock);
    if (error.empty())
        ring->writer.publish(*place, ReplyRingWriter::Clock::now());
    else
        ring->writer.cancel(*place);
    if (!error.empty())
        return {ReplyFill::Outcome::failed, {}, std::move(error)};
    return {ReplyFill::Outcome::placed, *place, {}};
}

} // namespace lumaro::shell
