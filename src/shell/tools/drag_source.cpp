// A small window at the screen's top left that offers the files named on its command line
// as a drag source, for the desktop tests that drop files on the program's window. Prints a
// line for each step a test waits on: "ready" once it is on screen, "begin" when a drag starts,
// "sent" when it hands the file list to the window under the pointer, "accepted" when that
// window takes the drop, "end" when the drag is over.
// Usage: drag_source FILE...
#include <cstdio>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_uris;

void say(const char* step) {
    std::puts(step);
    std::fflush(stdout);
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::vector<gchar*> uris;
    for (auto& uri : g_uris)
        uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
    say("sent");
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    say("ready");
    return FALSE;
}

void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
    if (action != 0)
        say("accepted");
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
    say("begin");
    g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), nullptr);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
    say("end");
}

} // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        GFile* file = g_file_new_for_commandline_arg(argv[i]);
        gchar* uri = g_file_get_uri(file);
        g_uris.emplace_back(uri);
        g_free(uri);
        g_object_unref(file);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
