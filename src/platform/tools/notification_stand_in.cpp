// Stands in for the desktop's notification service on the session bus, for end-to-end tests:
// owns org.freedesktop.Notifications, appends "summary<TAB>body" of every Notify call to the
// file named by its one argument (one line each), prints "ready" once the name is its own and
// runs until SIGTERM or SIGINT.
#include "bus_stand_in.h"

#include <cstdio>

namespace {

// Introspection data for the served object. The argument order matters to on_call, which picks
// Notify's summary and body by position.
constexpr const char* kInterfaceXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' name='app_name' direction='in'/>"
    "<arg type='u' name='replaces_id' direction='in'/>"
    "<arg type='s' name='app_icon' direction='in'/>"
    "<arg type='s' name='summary' direction='in'/>"
    "<arg type='s' name='body' direction='in'/>"
    "<arg type='as' name='actions' direction='in'/>"
    "<arg type='a{sv}' name='hints' direction='in'/>"
    "<arg type='i' name='expire_timeout' direction='in'/>"
    "<arg type='u' name='id' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' name='id' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' name='capabilities' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' name='name' direction='out'/>"
    "<arg type='s' name='vendor' direction='out'/><arg type='s' name='version' direction='out'/>"
    "<arg type='s' name='spec_version' direction='out'/></method>"
    "</interface></node>";

// A global because the shared body registers the object without user data, so on_call has no other
// way to learn the file.
const char* g_record_file = nullptr;
// Raised before it is used, so the first notification gets id 1 and the second gets 2; replaces_id
// is not consulted.
guint32 g_last_id = 0;

// Dispatches on the method name, and each branch completes the invocation exactly once, since a
// caller left without a reply would wait until its timeout.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "Notify") == 0) {
        const gchar* summary = nullptr;
        const gchar* body = nullptr;
        // Counted from zero, app_name, replaces_id and app_icon come first, so summary is child 3
        // and body is child 4. The & in the format borrows the strings from parameters, so they
        // are not freed here.
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        // Opened and closed for each call, so the line is in the file before the reply goes out
        // and a test can read it once its call returns. If the file cannot be opened, the call is
        // still answered.
        if (FILE* out = std::fopen(g_record_file, "a")) {
            std::fprintf(out, "%s\t%s\n", summary, body);
            std::fclose(out);
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++g_last_id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
        const gchar* capabilities[] = {"body", nullptr};
        // ^as packs a null-terminated C array into a string array, hence the closing nullptr.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "stand-in", "lumaro tests", "1", "1.2"));
    } else {
        // CloseNotification lands here; it declares no output, so an empty reply matches its
        // signature.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: notification_stand_in RECORD_FILE\n", stderr);
        return 2;
    }
    // Set before the loop starts, as calls can arrive as soon as it runs.
    g_record_file = argv[1];
    return run_bus_stand_in({"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                             kInterfaceXml, on_call});
}
