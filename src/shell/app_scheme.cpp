#include "shell/app_scheme.h"

#include "shell/main_thread.h"
#include "shell/scheme_response.h"

#include <memory>

namespace lumaro::shell {

void AppScheme::register_on(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(
        context, "app",
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<AppScheme*>(self)->handle(request);
        },
        this, nullptr);
}

void AppScheme::handle(WebKitURISchemeRequest* request) {
    auto pending = std::make_shared<MainThreadRef<WebKitURISchemeRequest>>(gobject_ref(request));
    std::string path = webkit_uri_scheme_request_get_path(request);
    workers_.post([this, pending, path = std::move(path)] {
        auto served = std::make_shared<std::optional<ServedFile>>(files_.serve(path));
        post_to_main([this, pending, served] {
            if (!*served) {
                finish_with_text(pending->get(), {404, "text/plain; charset=utf-8", {}},
                                 "not found");
                return;
            }
            ResponseHead head{200, (*served)->content_type, {{"Content-Security-Policy", policy_}}};
            finish_with_body(pending->get(), head, std::move((*served)->body));
        });
    });
}

} // namespace lumaro::shell
