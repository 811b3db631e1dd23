// Stands in for a desktop file manager on the session bus, for end-to-end tests: owns
// org.freedesktop.FileManager1, appends the URIs of every ShowItems call to the file named
// by its one argument (one per line), prints "ready" once the name is its own and runs until
// SIGTERM or SIGINT.
#include <cstdio>
#include <gio/gio.h>
#include <glib-unix.h>

namespace {

constexpr const char* kInterfaceXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

const char* g_record_file = nullptr;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "ShowItems") == 0) {
        const gchar** uris = nullptr;
        const gchar* startup_id = nullptr;
        g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
        if (FILE* out = std::fopen(g_record_file, "a")) {
            for (const gchar** u = uris; u && *u; ++u)
                std::fprintf(out, "%s\n", *u);
            std::fclose(out);
        }
        g_free(uris);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
    std::puts("ready");
    std::fflush(stdout);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) {
    std::fputs("the name org.freedesktop.FileManager1 is not ours\n", stderr);
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

gboolean on_signal(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: file_manager_stand_in RECORD_FILE\n", stderr);
        return 2;
    }
    g_record_file = argv[1];
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, on_signal, loop);
    g_unix_signal_add(SIGINT, on_signal, loop);
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1",
                                       G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus,
                                       on_name_acquired, on_name_lost, loop, nullptr);
    g_main_loop_run(loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(loop);
    return 0;
}
