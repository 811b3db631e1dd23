// Runs inside the web process. Gives the application page one function that stages a byte
// array in memory shared with the program, so a command's arguments never travel in the
// request body, and one that copies a file's bytes the program placed in a second shared
// region into a page buffer, so they never travel through the engine's transport either.

#include "platform/shared_memory.h"
#include "support/bridge_names.h"
#include "support/reply_ring.h"
#include "support/upload_ring.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit-web-extension.h>

namespace {

using namespace lumaro;

struct PageRing {
    SharedMemory memory;
    std::unique_ptr<UploadRingWriter> writer;
};

// Rings by page id; a page gets its ring once the program has answered its request.
std::map<guint64, PageRing>& rings() {
    static std::map<guint64, PageRing> instance;
    return instance;
}

// Reply regions by page id, attached the same way.
std::map<guint64, SharedMemory>& reply_regions() {
    static std::map<guint64, SharedMemory> instance;
    return instance;
}

JSCValue* stage(JSCValue* bytes, gpointer page_id) {
    JSCContext* context = jsc_value_get_context(bytes);
    const auto ring = rings().find(GPOINTER_TO_SIZE(page_id));
    const std::uint8_t* data = nullptr;
    gsize length = 0;
    if (jsc_value_is_typed_array(bytes) &&
        jsc_value_typed_array_get_type(bytes) == JSC_TYPED_ARRAY_UINT8)
        data = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
    else if (jsc_value_is_array_buffer(bytes))
        data = static_cast<const std::uint8_t*>(jsc_value_array_buffer_get_data(bytes, &length));
    if (ring == rings().end() || data == nullptr)
        return jsc_value_new_null(context);
    const auto staged = ring->second.writer->stage({data, length});
    if (!staged)
        return jsc_value_new_null(context);
    return jsc_value_new_string(context, staged_upload_text(*staged).c_str());
}

// (length): the room of an upload of that many bytes as "<position>/<length>", or null.
JSCValue* reserve(JSCValue* length, gpointer page_id) {
    JSCContext* context = jsc_value_get_context(length);
    const auto ring = rings().find(GPOINTER_TO_SIZE(page_id));
    const double count = jsc_value_is_number(length) ? jsc_value_to_double(length) : -1;
    if (ring == rings().end() || !(count >= 1) || count > 9007199254740991.0 ||
        count != static_cast<double>(static_cast<std::uint64_t>(count)))
        return jsc_value_new_null(context);
    const auto upload = ring->second.writer->reserve(static_cast<std::uint64_t>(count));
    if (!upload)
        return jsc_value_new_null(context);
    return jsc_value_new_string(context, staged_upload_text(*upload).c_str());
}

// (room, offset, Uint8Array): copies the bytes into a reserved upload from the offset on; true,
// or false when they do not lie inside it and nothing was copied.
JSCValue* fill(JSCValue* room, JSCValue* at, JSCValue* bytes, gpointer page_id) {
    JSCContext* context = jsc_value_get_context(room);
    const auto ring = rings().find(GPOINTER_TO_SIZE(page_id));
    if (ring == rings().end() || !jsc_value_is_string(room) || !jsc_value_is_number(at) ||
        !jsc_value_is_typed_array(bytes) ||
        jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8)
        return jsc_value_new_boolean(context, FALSE);
    char* text = jsc_value_to_string(room);
    const auto upload = parse_staged_upload(text);
    g_free(text);
    const double offset = jsc_value_to_double(at);
    gsize length = 0;
    const auto* data =
        static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
    if (!upload || !(offset >= 0) || offset > static_cast<double>(upload->length) ||
        (data == nullptr && length > 0))
        return jsc_value_new_boolean(context, FALSE);
    return jsc_value_new_boolean(
        context,
        ring->second.writer->fill(*upload, static_cast<std::uint64_t>(offset), {data, length}));
}

// (token, Uint8Array, offset): copies the reply the token names into the array from the offset
// on and frees its room; the number of bytes, or null when no such reply waits or it does not
// fit, and then nothing is copied.
JSCValue* collect(JSCValue* token, JSCValue* target, JSCValue* at, gpointer page_id) {
    JSCContext* context = jsc_value_get_context(token);
    const auto region = reply_regions().find(GPOINTER_TO_SIZE(page_id));
    if (region == reply_regions().end() || !jsc_value_is_string(token) ||
        !jsc_value_is_typed_array(target) ||
        jsc_value_typed_array_get_type(target) != JSC_TYPED_ARRAY_UINT8 || !jsc_value_is_number(at))
        return jsc_value_new_null(context);
    char* text = jsc_value_to_string(token);
    const auto parsed = parse_reply_token(text);
    g_free(text);
    const double from = jsc_value_to_double(at);
    gsize length = 0;
    auto* data = static_cast<std::byte*>(jsc_value_typed_array_get_data(target, &length));
    if (!parsed || !(from >= 0) || from > static_cast<double>(length) || data == nullptr)
        return jsc_value_new_null(context);
    const auto start = static_cast<gsize>(from);
    const auto copied =
        collect_reply(region->second.bytes(), *parsed, {data + start, length - start});
    if (!copied)
        return jsc_value_new_null(context);
    return jsc_value_new_number(context, static_cast<double>(*copied));
}

// The memory the program's reply to one of this page's requests hands over, if any.
std::optional<SharedMemory> memory_in_reply(WebKitWebPage* page, GAsyncResult* result) {
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr);
    if (reply == nullptr)
        return std::nullopt;
    std::optional<SharedMemory> memory;
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (fds != nullptr && g_unix_fd_list_get_length(fds) == 1)
        if (auto mapped = SharedMemory::map(UniqueFd(g_unix_fd_list_get(fds, 0, nullptr))))
            memory = std::move(*mapped);
    g_object_unref(reply);
    return memory;
}

void on_reply_region(GObject* source, GAsyncResult* result, gpointer) {
    auto* page = WEBKIT_WEB_PAGE(source);
    if (auto memory = memory_in_reply(page, result))
        reply_regions()[webkit_web_page_get_id(page)] = std::move(*memory);
}

void on_ring_reply(GObject* source, GAsyncResult* result, gpointer) {
    auto* page = WEBKIT_WEB_PAGE(source);
    if (auto memory = memory_in_reply(page, result)) {
        auto writer = std::make_unique<UploadRingWriter>(memory->bytes());
        rings()[webkit_web_page_get_id(page)] = {std::move(*memory), std::move(writer)};
    }
}

void on_page_gone(gpointer page_id, GObject*) {
    rings().erase(GPOINTER_TO_SIZE(page_id));
    reply_regions().erase(GPOINTER_TO_SIZE(page_id));
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    const guint64 id = webkit_web_page_get_id(page);
    g_object_weak_ref(G_OBJECT(page), on_page_gone, GSIZE_TO_POINTER(id));
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(kUploadRingMessage.data(), nullptr), nullptr, on_ring_reply,
        nullptr);
    webkit_web_page_send_message_to_view(page,
                                         webkit_user_message_new(kReplyRingMessage.data(), nullptr),
                                         nullptr, on_reply_region, nullptr);
}

// Puts a function of `arity` value arguments on the window under `name`, bound to the page.
void define_function(JSCContext* context, JSCValue* global, std::string_view name,
                     GCallback callback, gpointer page_id, guint arity) {
    std::array<GType, 3> types{JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE};
    JSCValue* function = jsc_value_new_functionv(context, nullptr, callback, page_id, nullptr,
                                                 JSC_TYPE_VALUE, arity, types.data());
    jsc_value_object_define_property_data(global, std::string(name).c_str(),
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(function);
}

// Only the application's own top frame gets the functions; the bridge script takes them and
// removes them from the window before any page code runs.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
    const char* uri = webkit_frame_get_uri(frame);
    const std::string origin = std::string(kPageOrigin) + "/";
    if (!webkit_frame_is_main_frame(frame) || uri == nullptr ||
        !g_str_has_prefix(uri, origin.c_str()))
        return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* global = jsc_context_get_global_object(context);
    const gpointer page_id = GSIZE_TO_POINTER(webkit_web_page_get_id(page));
    define_function(context, global, kStageFunction, G_CALLBACK(stage), page_id, 1);
    define_function(context, global, kReserveFunction, G_CALLBACK(reserve), page_id, 1);
    define_function(context, global, kFillFunction, G_CALLBACK(fill), page_id, 3);
    define_function(context, global, kCollectFunction, G_CALLBACK(collect), page_id, 3);
    g_object_unref(global);
    g_object_unref(context);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
