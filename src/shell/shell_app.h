#pragma once

#include "app/app_context.h"
#include "shell/app_builder.h"
#include "shell/app_scheme.h"
#include "shell/asset_scheme.h"
#include "shell/download_saver.h"
#include "shell/dropped_files.h"
#include "shell/event_sink.h"
#include "shell/gobject_ptr.h"
#include "shell/gtk_file_dialogs.h"
#include "shell/ipc_scheme.h"
#include "shell/shell_window.h"
#include "shell/worker_pool.h"

#include <array>
#include <memory>
#include <optional>

namespace lumaro::shell {

// The running application: one window, its web context and schemes, the command thread and
// the worker pool, and the managed state.
class ShellApp {
  public:
    static Result<std::unique_ptr<ShellApp>> create(AppBuilder builder, ApplicationContext context);
    // Use create(), which checks what the constructor relies on.
    ShellApp(AppBuilder builder, ApplicationContext context);
    ~ShellApp();
    ShellApp(const ShellApp&) = delete;
    ShellApp& operator=(const ShellApp&) = delete;

    // Runs the setup hook and the event loop until the window closes or a quit signal
    // arrives, then stops the threads and destroys the managed state. The exit code.
    int run();

  private:
    Reply route_plugin(CommandRequest& request);
    void shut_down();
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);

    AppBuilder builder_;
    ApplicationContext context_;
    WorkerPool workers_;
    WorkerPool commands_; // one thread: commands run one at a time, in arrival order
    std::unique_ptr<ShellWindow> window_;
    WebViewEventSink events_;
    GtkFileDialogs dialogs_;
    std::optional<CommandEnv> env_;
    GObjectPtr<WebKitWebContext> web_context_;
    StagedUploads staged_uploads_;
    ReplyRegion reply_region_;
    DroppedFiles dropped_files_;
    std::optional<AppScheme> app_scheme_;
    std::optional<IpcScheme> ipc_scheme_;
    std::optional<AssetScheme> asset_scheme_;
    std::optional<DownloadSaver> downloads_;
    bool shut_down_ = false;
    // Installed before the window shows, so a quit signal is never met by the default action.
    bool quit_requested_ = false;
    std::array<guint, 3> quit_signals_{};
};

} // namespace lumaro::shell
