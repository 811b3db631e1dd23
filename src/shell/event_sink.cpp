#include "shell/event_sink.h"

#include "shell/main_thread.h"

namespace lumaro::shell {

std::string dispatch_event_script(std::string_view event, const Json& payload) {
    const auto json = [](const Json& v) {
        return v.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    return "window.dispatchEvent(new CustomEvent(" + json(Json(std::string(event))) +
           ",{detail:" + json(payload) + "}));";
}

void WebViewEventSink::emit(std::string_view event, const Json& payload) {
    post_to_main([this, script = dispatch_event_script(event, payload)] {
        if (WebKitWebView* view = view_())
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    });
}

} // namespace lumaro::shell
