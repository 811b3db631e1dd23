/*
 * Serves the page's commands over a custom URI scheme. A request arrives on the main thread, where
 * it is admitted and its staged arguments are claimed; decoding then moves to the command queue.
 * Plugin commands hop back to the main thread to run, while the others go to the handler on the
 * queue. Whatever the route, the answer is finished on the main loop.
 */
#include "shell/ipc_scheme.h"

#include "app/ipc_request.h"
#include "shell/main_thread.h"
#include "shell/scheme_response.h"

#include <algorithm>
#include <memory>

namespace lumaro::shell {

namespace {

using PendingRequest = MainThreadRef<WebKitURISchemeRequest>;

std::vector<std::pair<std::string, std::string>> cors_headers() {
    // finish adds these to refusals as well as results; without the allowed origin the page could
    // not read the error text of a refused command.
    return {{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
            {"Access-Control-Allow-Methods", "POST, OPTIONS"},
            {"Access-Control-Allow-Headers", "Content-Type, " + std::string(kKeyHeader) + ", " +
                                                 std::string(kArgsHeader) + ", " +
                                                 std::string(kStagedHeader)},
            {"Cache-Control", "no-store"}};
}

void finish(WebKitURISchemeRequest* request, const IpcResponse& response) {
    finish_with_text(request, {response.status, response.content_type, cors_headers()},
                     response.body);
}

// Answers on the main loop, from whichever thread the reply comes.
void answer_later(const std::shared_ptr<PendingRequest>& pending, IpcResponse response) {
    post_to_main([pending, response = std::move(response)] { finish(pending->get(), response); });
}

// Arguments arrive staged in memory shared with the web process, or small JSON ones in the
// header. The engine's own body stream is never opened: it crashes the program on a Blob body,
// and a request cannot tell what kind of body it carries.
Result<Bytes> read_body(WebKitURISchemeRequest* request, StagedUploads& staged) {
    if (const auto named = request_header(request, kStagedHeader.data()))
        return staged.claim(*named);
    // No staged upload is named, so the body is empty and any arguments are in the request's
    // header.
    return Bytes{};
}

bool is_plugin_command(const std::string& name) {
    // Searching backwards from position 0 tests the prefix alone: "plugin:shell|open" matches,
    // "my_plugin:x" does not.
    return name.rfind("plugin:", 0) == 0;
}

} // namespace

void IpcScheme::register_on(WebKitWebContext* context) {
    // The context keeps a bare pointer to this object and gets no destroy callback, so the
    // IpcScheme must outlive the context's use of the scheme.
    webkit_web_context_register_uri_scheme(
        context, "ipc",
        [](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<IpcScheme*>(self)->handle(request);
        },
        this, nullptr);
}

void IpcScheme::handle(WebKitURISchemeRequest* request) {
    auto admitted = admit_ipc_request(
        {.method = webkit_uri_scheme_request_get_http_method(request),
         .header = [request](const char* name) { return request_header(request, name); },
         .path = [request] { return std::string(webkit_uri_scheme_request_get_path(request)); },
         .read_body = [this, request] { return read_body(request, staged_); }},
        key_);
    if (auto* answer = std::get_if<IpcResponse>(&admitted)) {
        finish(request, *answer);
        return;
    }
    auto& parts = std::get<IpcRequestParts>(admitted);
    // The extra reference keeps the request alive after this callback returns. It is shared
    // because MainThreadRef cannot be copied, while the tasks posted to the main loop must be
    // copyable.
    auto pending = std::make_shared<PendingRequest>(gobject_ref(request));
    auto shared_parts = std::make_shared<IpcRequestParts>(std::move(parts));
    queue_.post([this, pending, shared_parts] {
        auto decoded = decode_command_request(std::move(*shared_parts));
        if (!decoded) {
            answer_later(pending, refused_response(400, decoded.error()));
            return;
        }
        if (is_plugin_command(decoded->name)) {
            // The shared pointer makes the task copyable and gives plugins_ a request it may
            // modify, which a value captured by this lambda would not be.
            auto command = std::make_shared<CommandRequest>(std::move(*decoded));
            post_to_main([this, pending, command] {
                finish(pending->get(), encode_reply(plugins_(*command)));
            });
            return;
        }
        handler_(std::move(*decoded), env_,
                 [pending](Reply reply) { answer_later(pending, encode_reply(reply)); });
    });
}

} // namespace lumaro::shell
