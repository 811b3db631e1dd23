#include "shell/shell_window.h"

#include "app/link_policy.h"
#include "shell/file_drop.h"
#include "shell/gl_renderer.h"
#include "shell/gobject_ptr.h"

#include <string_view>

namespace lumaro::shell {

namespace {

GObjectPtr<WebKitUserContentManager> content_with_scripts(const std::vector<std::string>& scripts) {
    auto manager = gobject_adopt(webkit_user_content_manager_new());
    // Only pages of the application origin get the bridge and its key.
    const char* const allow_list[] = {"app://localhost/*", nullptr};
    for (const auto& source : scripts) {
        WebKitUserScript* script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(manager.get(), script);
        webkit_user_script_unref(script);
    }
    return manager;
}

GObjectPtr<WebKitSettings> view_settings() {
    auto settings = gobject_adopt(webkit_settings_new());
    // navigator.storage is behind these two features.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        const std::string id = webkit_feature_get_identifier(feature);
        if (id == "StorageAPI" || id == "StorageAPIEstimate")
            webkit_settings_set_feature_enabled(settings.get(), feature, TRUE);
    }
    webkit_feature_list_unref(features);
    return settings;
}

// The page's reminders use system notifications; every other permission stays refused.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// The main frame stays on the application origin: WebKit's own handling of a file dropped
// on the window, a script's `location` change or a plain link would otherwise replace the
// page and its bridge. New windows keep the web view's own handling (none opens).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && may_show_in_window(uri))
        return FALSE;
    // A navigation to a blob is the page's download; the download saver takes it over.
    if (uri != nullptr && g_str_has_prefix(uri, "blob:"))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void find_renderer_in_thread(GTask* task, gpointer, gpointer, GCancellable*) {
    // With software devices only, the renderer is one of Mesa's rasterisers: loading it to
    // ask would cost a few hundred milliseconds and some memory for nothing.
    const bool gpu = has_gpu_device() && accelerates_drawing(find_gl_renderer());
    g_task_return_boolean(task, gpu ? TRUE : FALSE);
}

void on_renderer_found(GObject* settings, GAsyncResult* result, gpointer) {
    if (g_task_propagate_boolean(G_TASK(result), nullptr))
        webkit_settings_set_hardware_acceleration_policy(
            WEBKIT_SETTINGS(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

// The view starts on WebKit's CPU drawing, which beats compositing through a software GL
// driver by far; a GPU found meanwhile moves it to the GPU. The look-up loads the GL driver,
// which takes too long to hold up the first paint.
void choose_acceleration(WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GTask* task = g_task_new(settings, nullptr, on_renderer_found, nullptr);
    g_task_run_in_thread(task, find_renderer_in_thread);
    g_object_unref(task);
}

// WebDriver's screenshot waits for the page's next paint, which CPU drawing never makes on a
// settled page; a driven program keeps WebKit's own choice unless it is asked for CPU drawing.
bool chooses_acceleration(bool automation) {
    const char* drawing = g_getenv("LUMARO_DRAWING");
    return !automation || (drawing != nullptr && std::string_view(drawing) == "cpu");
}

} // namespace

ShellWindow::ShellWindow(const WindowSpec& spec) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, spec.decorated ? TRUE : FALSE);
    if (spec.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    gtk_widget_show(window_);
    // The main loop starts only once the engine is up; the map request goes out now.
    gdk_display_flush(gtk_widget_get_display(window_));
}

void ShellWindow::attach_view(WebKitWebContext* context,
                              const std::vector<std::string>& page_scripts, bool automation) {
    auto content = content_with_scripts(page_scripts);
    auto settings = view_settings();
    if (chooses_acceleration(automation))
        choose_acceleration(settings.get());
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                     content.get(), "settings", settings.get(), "website-policies", policies,
                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(policies);

    // The web view binds no zoom keys (nor Ctrl+wheel), so the page keeps its own scale.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    forward_dropped_files(view_);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

ShellWindow::~ShellWindow() {
    if (window_ == nullptr)
        return;
    // The main loop has ended already; only the widgets go.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr)
        g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
}

void ShellWindow::load(const std::string& uri) {
    webkit_web_view_load_uri(view_, uri.c_str());
}

void ShellWindow::set_icon_png(std::span<const std::uint8_t> png) {
    constexpr int kIconSize = 256;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
    const bool read = gdk_pixbuf_loader_close(loader, nullptr) && written;
    GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) {
        GdkPixbuf* icon =
            gdk_pixbuf_scale_simple(pixbuf, kIconSize, kIconSize, GDK_INTERP_BILINEAR);
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
    }
    g_object_unref(loader);
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    window->window_ = nullptr;
    window->view_ = nullptr;
    gtk_main_quit();
}

void ShellWindow::ask_before_closing_while(std::function<bool()> recording) {
    recording_ = std::move(recording);
}

// The take goes on unless the user chooses to end it; ended this way, its files stay and the
// next start lists them.
gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    if (!window->recording_ || !window->recording_())
        return FALSE;
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(window->window_),
                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "正在录音，确定关闭窗口吗？");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "关闭窗口会结束本次录音。已录下的内容会保留，下次启动时列在「控台录音」中。");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "结束录音并关闭", GTK_RESPONSE_ACCEPT, "继续录音",
                           GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return answer == GTK_RESPONSE_ACCEPT ? FALSE : TRUE;
}

void ShellWindow::on_close(WebKitWebView*, gpointer self) {
    auto* window = static_cast<ShellWindow*>(self);
    if (window->window_ != nullptr)
        gtk_widget_destroy(window->window_);
}

} // namespace lumaro::shell
