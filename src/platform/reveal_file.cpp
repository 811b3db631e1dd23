#include "platform/reveal_file.h"

#include "platform/spawn_detached.h"

#include <filesystem>
#include <gio/gio.h>
#include <memory>

namespace lumaro {

namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// Questions to the bus daemon itself; it answers at once unless something is badly wrong.
constexpr int kBusTimeoutMs = 2000;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
template <class T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GCharPtr = std::unique_ptr<gchar, GFree>;

GObjectPtr<GDBusConnection> session_bus() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr)
        return nullptr;
    // The shared connection would otherwise end the whole program when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return GObjectPtr<GDBusConnection>(bus);
}

GVariantPtr ask_bus(GDBusConnection* bus, const char* method, GVariant* args,
                    const GVariantType* reply_type) {
    return GVariantPtr(g_dbus_connection_call_sync(bus, kBus, kBusPath, kBus, method, args,
                                                   reply_type, G_DBUS_CALL_FLAGS_NONE,
                                                   kBusTimeoutMs, nullptr, nullptr));
}

// Whether a file manager owns the name now or the bus can start one for it.
bool file_manager_reachable(GDBusConnection* bus) {
    if (auto owned = ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kFileManager),
                             G_VARIANT_TYPE("(b)"))) {
        gboolean has_owner = FALSE;
        g_variant_get(owned.get(), "(b)", &has_owner);
        if (has_owner)
            return true;
    }
    auto names = ask_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (!names)
        return false;
    GVariantPtr list(g_variant_get_child_value(names.get(), 0));
    gsize count = 0;
    const gchar** items = g_variant_get_strv(list.get(), &count);
    bool found = false;
    for (gsize i = 0; i < count && !found; ++i)
        found = g_strcmp0(items[i], kFileManager) == 0;
    g_free(items);
    return found;
}

// Sends ShowItems without asking for a reply, so nothing waits for the file manager.
bool send_show_items(GDBusConnection* bus, const std::string& absolute_path) {
    GCharPtr uri(g_filename_to_uri(absolute_path.c_str(), nullptr, nullptr));
    if (!uri)
        return false;
    GObjectPtr<GDBusMessage> message(
        g_dbus_message_new_method_call(kFileManager, kFileManagerPath, kFileManager, "ShowItems"));
    const gchar* uris[] = {uri.get(), nullptr};
    g_dbus_message_set_body(message.get(), g_variant_new("(^ass)", uris, ""));
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    if (!g_dbus_connection_send_message(bus, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                        nullptr))
        return false;
    // Hands the bytes to the bus daemon; it does not wait for the file manager.
    return g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

std::string containing_folder(std::filesystem::path absolute) {
    if (!absolute.has_filename())
        absolute = absolute.parent_path();
    return absolute.parent_path().string();
}

} // namespace

Result<void> reveal_file(const std::string& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        absolute = path;
    if (auto bus = session_bus();
        bus && file_manager_reachable(bus.get()) && send_show_items(bus.get(), absolute.string()))
        return {};
    return spawn_detached({"xdg-open", containing_folder(absolute)});
}

} // namespace lumaro
