// Stands in for a desktop file manager on the session bus, for end-to-end tests: owns
// org.freedesktop.FileManager1, appends the URIs of every ShowItems call to the file named
// by its one argument (one per line), prints "ready" once the name is its own and runs until
// SIGTERM or SIGINT.
#include "bus_stand_in.h"

#include <cstdio>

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: file_manager_stand_in RECORD_FILE\n", stderr);
        return 2;
    }
    g_record_file = argv[1];
    return run_bus_stand_in(
        {"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kInterfaceXml, on_call});
}
