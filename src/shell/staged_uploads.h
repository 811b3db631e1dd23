#pragma once

#include "platform/shared_memory.h"
#include "support/upload_ring.h"

#include <memory>
#include <optional>
#include <string_view>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

// The memory the web process stages every command's arguments in. Each time the module in the
// web process asks (a page that starts, or a web process started again), it gets a new
// region, and uploads staged in an earlier one can no longer be claimed. Main thread only.
class StagedUploads {
  public:
    void attach(WebKitWebView* view);

    // The bytes a request's staging header names.
    Result<Bytes> claim(std::string_view staged_header);

  private:
    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    void discard_read_pages(std::uint64_t from, std::uint64_t until);

    SharedMemory memory_;
    std::optional<UploadRingReader> reader_;
};

} // namespace lumaro::shell
