#include "shell/file_drop.h"

#include "shell/dropped_files.h"
#include "support/json_text.h"
#include "support/percent_encoding.h"

#include <string>
#include <sys/stat.h>

namespace lumaro::shell {

namespace {

constexpr char kPendingUris[] = "lumaro-drop-uris";
constexpr char kPendingContext[] = "lumaro-drop-context";

// Attaches the files to the next drop event, before any handler of the page sees it. There is
// one pending drop at a time: each drop replaces the one before, whose event may never have come
// (a drop where the page takes none), and the offer lapses when the drag ends or after 5 s, so
// it cannot reach a later, unrelated drop. A file holds only its name, size and address: its
// bytes come through the asset scheme when the page reads them, so a drop of any size is at
// once delivered. Storage and object URLs see a File's own bytes only, so the page reads such a
// file into one (the symbol marks it) before it keeps it or plays it.
constexpr char kAttachScript[] = R"(((files) => {
  const slot = Symbol.for("lumaro.pendingDrop");
  const marker = Symbol.for("lumaro.droppedFile");
  window[slot]?.();
  const unreadable = () => new DOMException("the dropped file can no longer be read", "NotReadableError");
  const readAsset = window.__LUMARO_INTERNALS__.readAsset;
  const part = (url, start, end, type, name, lastModified) => {
    const size = end - start;
    const bytes = async () => {
      if (size === 0) return new ArrayBuffer(0);
      let body;
      try {
        body = await readAsset(url, start, size);
      } catch {
        throw unreadable();
      }
      if (body.byteLength !== size) throw unreadable();
      return body.buffer;
    };
    const place = (at) => (at < 0 ? Math.max(size + at, 0) : Math.min(at, size));
    const blob = name === undefined ? new Blob([], { type }) : new File([], name, { type, lastModified });
    return Object.defineProperties(blob, {
      size: { value: size },
      arrayBuffer: { value: bytes },
      bytes: { value: () => bytes().then((b) => new Uint8Array(b)) },
      text: { value: () => bytes().then((b) => new TextDecoder().decode(b)) },
      stream: {
        value: () => {
          const pipe = new TransformStream();
          bytes().then(
            (b) => new Blob([b]).stream().pipeTo(pipe.writable),
            (e) => pipe.writable.abort(e),
          );
          return pipe.readable;
        },
      },
      slice: {
        value: (from = 0, to = size, sliceType = "") => {
          const first = place(Math.trunc(from));
          const last = Math.max(first, place(Math.trunc(to)));
          return part(url, start + first, start + last, String(sliceType).toLowerCase());
        },
      },
      [marker]: { value: true },
    });
  };
  const attach = (e) => {
    lapse();
    if (!e.dataTransfer || e.dataTransfer.files.length > 0) return;
    const list = new DataTransfer();
    const parts = files.map((f) => part(f.url, 0, f.size, f.type, f.name, f.lastModified));
    for (const p of parts) list.items.add(p);
    // The list hands out these very objects only while they live: it holds them.
    Object.defineProperty(list.files, marker, { value: parts });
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

Json file_entry(DroppedFiles& dropped, const char* path) {
    const auto granted = dropped.grant(path);
    struct stat info {};
    if (!granted || ::stat(granted->c_str(), &info) != 0)
        return nullptr;
    gchar* name = g_path_get_basename(path);
    gchar* content_type = g_content_type_guess(name, nullptr, 0, nullptr);
    gchar* mime = g_content_type_get_mime_type(content_type);
    Json entry = {
        {"name", name},
        {"type", mime != nullptr && std::string(mime) != "application/octet-stream" ? mime : ""},
        {"size", static_cast<std::uint64_t>(info.st_size)},
        {"lastModified",
         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000},
        {"url", "asset://localhost/" + percent_encode_component(granted->string())}};
    g_free(mime);
    g_free(content_type);
    g_free(name);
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
    DroppedFiles* dropped = DroppedFiles::of(WEBKIT_WEB_VIEW(widget));
    for (gchar** uri = uris; dropped && same_drag && uri != nullptr && *uri != nullptr; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path == nullptr)
            continue;
        Json entry = file_entry(*dropped, path);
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
