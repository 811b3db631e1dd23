#pragma once

#include "support/services.h"

#include <functional>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

// Pushes events to the page as window CustomEvents. Callable from any thread; the script
// runs on the main loop, and events for a view that is gone are dropped.
class WebViewEventSink final : public EventSink {
  public:
    // `view` is asked on the main thread each time; it answers null once the view is gone.
    explicit WebViewEventSink(std::function<WebKitWebView*()> view) : view_(std::move(view)) {}

    void emit(std::string_view event, const Json& payload) override;

  private:
    std::function<WebKitWebView*()> view_;
};

// The script that dispatches one event; its name and detail are JSON-encoded.
std::string dispatch_event_script(std::string_view event, const Json& payload);

} // namespace lumaro::shell
