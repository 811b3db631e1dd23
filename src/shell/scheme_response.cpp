/*
 * Answers WebKit custom-scheme requests and reads their headers. Byte and text bodies are wrapped
 * in a memory stream without copying their contents, then take the same way out as a caller's own
 * stream: finish_with_stream, which sets status and headers and finishes the request.
 */
#include "shell/scheme_response.h"

#include "shell/gobject_ptr.h"

#include <memory>

namespace lumaro::shell {

namespace {

// Moves the container to the heap before taking its data pointer, because a short std::string
// keeps its characters inside the object and a later move would change their address. The GBytes
// then owns the container and deletes it with the last reference.
template <class Container> GBytes* bytes_taking(Container body) {
    auto owned = std::make_unique<Container>(std::move(body));
    const void* data = owned->data();
    const gsize size = owned->size();
    return g_bytes_new_with_free_func(
        data, size, [](gpointer p) { std::unique_ptr<Container>(static_cast<Container*>(p)); },
        owned.release());
}

template <class Container>
void finish_with_container(WebKitURISchemeRequest* request, const ResponseHead& head,
                           Container body) {
    // Measured before the move below empties body.
    const auto length = static_cast<gint64>(body.size());
    GBytes* bytes = bytes_taking(std::move(body));
    auto stream = gobject_adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    finish_with_stream(request, head, stream.get(), length);
}

} // namespace

void finish_with_body(WebKitURISchemeRequest* request, const ResponseHead& head, Bytes body) {
    finish_with_container(request, head, std::move(body));
}

void finish_with_text(WebKitURISchemeRequest* request, const ResponseHead& head, std::string body) {
    finish_with_container(request, head, std::move(body));
}

void finish_with_stream(WebKitURISchemeRequest* request, const ResponseHead& head,
                        GInputStream* stream, gint64 length) {
    auto response = gobject_adopt(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), head.status, nullptr);
    // The header set replaces every header, so the content type goes in it as well.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!head.content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response.get(), head.content_type.c_str());
        soup_message_headers_replace(headers, "Content-Type", head.content_type.c_str());
    }
    // Replacing keeps one value per name, so a repeated name ends up with its last value.
    for (const auto& [name, value] : head.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // Takes ownership of headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr)
        return std::nullopt;
    const char* value = soup_message_headers_get_one(headers, name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace lumaro::shell
