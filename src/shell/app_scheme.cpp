#include "shell/app_scheme.h"

#include "shell/main_thread.h"
#include "shell/page_links.h"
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
    warm_up();
}

void AppScheme::warm_up() {
    // The page shell and the files it names decompress while the web process starts, so
    // their requests find them ready.
    workers_.post([this] {
        auto page = files_.read("/index.html");
        if (!page)
            return;
        for (std::string& link : page_links(
                 std::string_view(reinterpret_cast<const char*>(page->data()), page->size())))
            workers_.post([this, link = std::move(link)] { files_.read(link); });
    });
}

void AppScheme::respond(WebKitURISchemeRequest* request, std::optional<ServedFile> served) const {
    if (!served) {
        finish_with_text(request, {404, "text/plain; charset=utf-8", {}}, "not found");
        return;
    }
    ResponseHead head{200, served->content_type, {{"Content-Security-Policy", policy_}}};
    finish_with_body(request, head, std::move(served->body));
}

void AppScheme::handle(WebKitURISchemeRequest* request) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    // A file decompressed before is answered at once: the round trip through the workers
    // waits for the main loop again, and at start-up the window keeps that loop busy.
    if (auto ready = files_.serve_ready(path)) {
        respond(request, std::move(ready));
        return;
    }
    auto pending = std::make_shared<MainThreadRef<WebKitURISchemeRequest>>(gobject_ref(request));
    workers_.post([this, pending, path = std::move(path)] {
        auto served = std::make_shared<std::optional<ServedFile>>(files_.serve(path));
        post_to_main([this, pending, served] { respond(pending->get(), std::move(*served)); });
    });
}

} // namespace lumaro::shell
