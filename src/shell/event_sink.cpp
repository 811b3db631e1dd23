#include "shell/event_sink.h"

#include "shell/main_thread.h"
#include "support/json_text.h"

namespace lumaro::shell {

std::string dispatch_event_script(std::string_view event, const Json& payload) {
    // Event payloads are written like command replies, so a level reads the same in both.
    return "window.dispatchEvent(new CustomEvent(" + json_text(Json(std::string(event))) +
           ",{detail:" + json_text(payload) + "}));";
}

void WebViewEventSink::emit(std::string_view event, const Json& payload) {
    post_to_main([this, script = dispatch_event_script(event, payload)] {
        if (WebKitWebView* view = view_())
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    });
}

} // namespace lumaro::shell
