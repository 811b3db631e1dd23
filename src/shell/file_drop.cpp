#include "shell/file_drop.h"

#include "support/json_text.h"

#include <string>

namespace lumaro::shell {

namespace {

constexpr char kPendingUris[] = "lumaro-drop-uris";
constexpr char kPendingContext[] = "lumaro-drop-context";

// Attaches the files to the next drop event, before any handler of the page sees it. There is
// one pending drop at a time: each drop replaces the one before, whose event may never have come
// (a drop where the page takes none), and the offer lapses when the drag ends or after 5 s, so
// it cannot reach a later, unrelated drop.
constexpr char kAttachScript[] = R"(((files) => {
  const slot = Symbol.for("lumaro.pendingDrop");
  window[slot]?.();
  const attach = (e) => {
    lapse();
    if (!e.dataTransfer || e.dataTransfer.files.length > 0) return;
    const list = new DataTransfer();
    for (const f of files) {
      const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
      list.items.add(new File([bytes], f.name, { type: f.type }));
    }
    Object.defineProperty(e.dataTransfer, "files", { value: list.files });
  };
  const lapse = () => {
    window.removeEventListener("drop", attach, { capture: true });
    clearTimeout(timer);
    if (window[slot] === lapse) delete window[slot];
  };
  const timer = setTimeout(lapse, 5000);
  Object.defineProperty(window, slot, { value: lapse, configurable: true });
  window.addEventListener("drop", attach, { capture: true });
}))";

constexpr char kLapseScript[] = R"(window[Symbol.for("lumaro.pendingDrop")]?.();)";

Json file_entry(const char* path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_test(path, G_FILE_TEST_IS_REGULAR) ||
        !g_file_get_contents(path, &contents, &length, nullptr))
        return nullptr;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(contents), length);
    g_free(contents);
    gchar* name = g_path_get_basename(path);
    gchar* content_type = g_content_type_guess(name, nullptr, 0, nullptr);
    gchar* mime = g_content_type_get_mime_type(content_type);
    Json entry = {
        {"name", name},
        {"type", mime != nullptr && std::string(mime) != "application/octet-stream" ? mime : ""},
        {"data", encoded}};
    g_free(mime);
    g_free(content_type);
    g_free(name);
    g_free(encoded);
    return entry;
}

// WebKit asks for the drop's data while it hovers; the last uri list seen is what drops.
void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint,
                           GtkSelectionData* data, guint, guint, gpointer) {
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list"))
        return;
    // A drag that starts inside the page is the page's own, not the user's files.
    if (gtk_drag_get_source_widget(context) != nullptr)
        return;
    g_object_set_data_full(G_OBJECT(view), kPendingUris, gtk_selection_data_get_uris(data),
                           reinterpret_cast<GDestroyNotify>(g_strfreev));
    g_object_set_data(G_OBJECT(view), kPendingContext, context);
}

// Runs when GTK lets go of the drop's context, after the page has had its drop event.
void on_drop_context_gone(gpointer view_ref, GObject*) {
    auto* ref = static_cast<GWeakRef*>(view_ref);
    if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(ref))) {
        webkit_web_view_evaluate_javascript(view, kLapseScript, -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        g_object_unref(view);
    }
    g_weak_ref_clear(ref);
    g_free(ref);
}

void lapse_when_drop_ends(WebKitWebView* view, GdkDragContext* context) {
    auto* ref = g_new0(GWeakRef, 1);
    g_weak_ref_init(ref, view);
    g_object_weak_ref(G_OBJECT(context), on_drop_context_gone, ref);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint, gpointer) {
    auto* uris = static_cast<gchar**>(g_object_steal_data(G_OBJECT(widget), kPendingUris));
    const bool same_drag = g_object_steal_data(G_OBJECT(widget), kPendingContext) == context;
    Json files = Json::array();
    for (gchar** uri = uris; same_drag && uri != nullptr && *uri != nullptr; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path == nullptr)
            continue;
        Json entry = file_entry(path);
        g_free(path);
        if (!entry.is_null())
            files.push_back(std::move(entry));
    }
    g_strfreev(uris);
    WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
    const char* page = webkit_web_view_get_uri(view);
    if (!files.empty() && page != nullptr && g_str_has_prefix(page, "app://localhost/")) {
        const std::string script = std::string(kAttachScript) + "(" + json_text(files) + ");";
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        lapse_when_drop_ends(view, context);
    }
    // WebKit's own handler runs after this one and delivers the drop.
    return FALSE;
}

} // namespace

void forward_dropped_files(WebKitWebView* view) {
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

} // namespace lumaro::shell
