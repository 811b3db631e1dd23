#pragma once

#include "platform/shared_memory.h"
#include "support/reply_ring.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

// What became of a request to copy file bytes into the reply region.
struct ReplyFill {
    enum class Outcome { placed, full, unattached, failed } outcome = Outcome::unattached;
    ReplyPlace place;  // when placed: the first bytes asked for, maybe not all of them
    std::string error; // when failed
};

// The memory the program answers the page's file reads in. Each time the module in the web
// process asks (a page that starts, or a web process started again), it gets a new region;
// replies placed in an earlier one can no longer be collected. Attached on the main thread,
// filled from any thread.
class ReplyRegion {
  public:
    void attach(WebKitWebView* view);

    // Copies up to `length` bytes of the open file from `offset` into the region.
    ReplyFill fill(int fd, std::uint64_t offset, std::uint64_t length);

  private:
    struct Ring;
    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    std::shared_ptr<Ring> current() const;

    mutable std::mutex lock_;
    std::shared_ptr<Ring> ring_;
};

} // namespace lumaro::shell
