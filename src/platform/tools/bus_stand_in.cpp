/*
 * Runs a GLib main loop that serves one D-Bus object under one owned name. Owning the name is
 * asynchronous: the object is registered when the bus connection is ready, the ready line is
 * printed once the name is granted, and losing the name or receiving a signal quits the loop.
 */
#include "bus_stand_in.h"

#include <cstdio>
#include <glib-unix.h>

namespace {

struct Running {
    const BusStandIn* stand_in;
    GMainLoop* loop;
};

// Runs before the name is requested, so the object is already there when clients first see the
// name.
void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
    const BusStandIn& stand_in = *static_cast<Running*>(data)->stand_in;
    static GDBusInterfaceVTable vtable{};
    vtable.method_call = stand_in.on_call;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(stand_in.interface_xml, nullptr);
    g_dbus_connection_register_object(bus, stand_in.object_path, node->interfaces[0], &vtable,
                                      nullptr, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
    std::puts("ready");
    // Stdout is fully buffered when it is a pipe, so without the flush a waiting test would not
    // see the line.
    std::fflush(stdout);
}

// With DO_NOT_QUEUE this also runs when another process already holds the name.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    std::fprintf(stderr, "the name %s is not ours\n", name);
    g_main_loop_quit(static_cast<Running*>(data)->loop);
}

gboolean on_signal(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int run_bus_stand_in(const BusStandIn& stand_in) {
    // The callbacks keep a pointer to this local, which works because the loop runs inside this
    // function.
    Running running{&stand_in, g_main_loop_new(nullptr, FALSE)};
    g_unix_signal_add(SIGTERM, on_signal, running.loop);
    g_unix_signal_add(SIGINT, on_signal, running.loop);
    const guint owner =
        g_bus_own_name(G_BUS_TYPE_SESSION, stand_in.bus_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                       on_bus, on_name_acquired, on_name_lost, &running, nullptr);
    g_main_loop_run(running.loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(running.loop);
    return 0;
}
