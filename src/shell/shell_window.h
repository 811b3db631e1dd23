#pragma once

#include "app/app_context.h"

#include <cstdint>
#include <functional>
#include <gtk/gtk.h>
#include <span>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

// The one window and its web view. Ends the main loop when the window is destroyed.
class ShellWindow {
  public:
    // Shows the window at once: the web engine behind the view takes a few hundred
    // milliseconds to start, and the window need not wait for it.
    explicit ShellWindow(const WindowSpec& spec);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    // Builds the web view inside the window. Once only.
    void attach_view(WebKitWebContext* context, const std::vector<std::string>& page_scripts,
                     bool automation);
    void load(const std::string& uri);
    // Sets the window icon from PNG bytes; bytes that do not decode leave the default.
    void set_icon_png(std::span<const std::uint8_t> png);
    // Asked when the user closes the window: while it answers true (a take is recording) the
    // window closes only once the user has said so.
    void ask_before_closing_while(std::function<bool()> recording);
    // Null once the window is gone. Main thread only.
    WebKitWebView* view() const { return view_; }
    GtkWindow* window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

  private:
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_close(WebKitWebView*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::function<bool()> recording_;
};

} // namespace lumaro::shell
