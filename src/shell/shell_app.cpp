/*
 * Assembles the application around one web view and runs it. The constructor connects thread
 * pools, URI schemes, page scripts and view services to a window; run then performs the setup
 * step, loads the page and stays in the GTK main loop until it is told to quit. Commands work on
 * state held in builder_, so shut_down stops both pools before clearing that state. Both run and
 * the destructor call shut_down, and a flag turns the second call into a no-op.
 */
#include "shell/shell_app.h"

#include "app/ipc_request.h"
#include "recorder/recorder_state.h"
#include "shell/context_thread.h"
#include "shell/main_thread.h"
#include "shell/page_scripts.h"
#include "shell/web_context.h"

#include <cstdio>
#include <glib-unix.h>
#include <signal.h>

namespace lumaro::shell {

namespace {

constexpr unsigned kWorkerThreads = 4;

// A signal met before the main loop runs is remembered, and the loop is then never entered.
gboolean on_quit_signal(gpointer quit_requested) {
    *static_cast<bool*>(quit_requested) = true;
    if (gtk_main_level() > 0)
        gtk_main_quit();
    // Keeps the source installed, so the ids in quit_signals_ remain valid for shut_down to
    // remove.
    return G_SOURCE_CONTINUE;
}

} // namespace

Result<std::unique_ptr<ShellApp>> ShellApp::create(AppBuilder builder, ApplicationContext context) {
    // Checked before construction because the constructor and the closing check dereference this
    // pointer without testing it. The same goes for context.files below.
    if (builder.state_.try_get<RecorderState>() == nullptr)
        return fail("the recorder state is not managed");
    if (context.files == nullptr)
        return fail("the application context carries no embedded files");
    return std::make_unique<ShellApp>(std::move(builder), std::move(context));
}

// One thread in commands_ means commands run one after another, while four workers run side by
// side. events_ and dialogs_ receive lookups instead of pointers because the window is created
// later and goes away in shut_down; at those times the lookups give null.
ShellApp::ShellApp(AppBuilder builder, ApplicationContext context)
    : builder_(std::move(builder)), context_(std::move(context)),
      workers_(kWorkerThreads, "lumaro-worker", WorkerPool::Queued::finish),
      commands_(1, "lumaro-commands", WorkerPool::Queued::drop),
      events_([this] { return window_ ? window_->view() : nullptr; }),
      dialogs_([this] { return window_ ? window_->window() : nullptr; }) {
    quit_signals_ = {g_unix_signal_add(SIGTERM, on_quit_signal, &quit_requested_),
                     g_unix_signal_add(SIGINT, on_quit_signal, &quit_requested_),
                     g_unix_signal_add(SIGHUP, on_quit_signal, &quit_requested_)};
    window_ = std::make_unique<ShellWindow>(context_.window);
    window_->ask_before_closing_while([this] {
        RecorderState& recorder = *builder_.state_.try_get<RecorderState>();
        // A recording being opened holds the lock: that counts as recording.
        std::unique_lock lock(recorder.mutex, std::try_to_lock);
        // Never waits for the mutex, so the window stays responsive while another thread holds it.
        // The session is read only if the lock was obtained, since || stops at a true left side.
        return !lock.owns_lock() || recorder.session.has_value();
    });
    const bool automation = builder_.options_.automation;
    env_.emplace(CommandEnv{.paths = builder_.paths_,
                            .recorder = *builder_.state_.try_get<RecorderState>(),
                            .events = events_,
                            .workers = workers_,
                            .dialogs = dialogs_});
    web_context_ = make_web_context(builder_.paths_, automation);
    app_scheme_.emplace(*context_.files, context_.content_security_policy, workers_);
    ipc_scheme_.emplace(
        builder_.key_, commands_, *env_, builder_.handler_,
        [this](CommandRequest& request) { return route_plugin(request); }, staged_uploads_);
    asset_scheme_.emplace(AssetScope(context_.asset_scope,
                                     [this](const std::filesystem::path& file) {
                                         return dropped_files_.granted(file);
                                     }),
                          workers_, builder_.key_, reply_region_);
    // The schemes are registered before the view is attached and before run loads the page, so the
    // first request already finds its handler.
    app_scheme_->register_on(web_context_.get());
    ipc_scheme_->register_on(web_context_.get());
    asset_scheme_->register_on(web_context_.get());

    // The bridge heads the list, ahead of the plugins' scripts. Plugins with an empty script add
    // nothing.
    std::vector<std::string> scripts{
        bridge_script(builder_.key_, builder_.paths_.resource_dir.string())};
    for (const auto& plugin : builder_.plugins_)
        if (!plugin.page_script.empty())
            scripts.push_back(plugin.page_script);
    window_->attach_view(web_context_.get(), scripts, automation);
    // These attach to the view, so they have to come after attach_view.
    staged_uploads_.attach(window_->view());
    reply_region_.attach(window_->view());
    dropped_files_.attach(window_->view());
    downloads_.emplace(builder_.paths_.downloads, events_);
    downloads_->attach(web_context_.get(), window_->view());
    if (automation)
        g_signal_connect(web_context_.get(), "automation-started",
                         G_CALLBACK(on_automation_started), this);
}

ShellApp::~ShellApp() {
    shut_down();
}

// Returns kStartFailed if the setup step fails, before a page is loaded; shut_down is then left to
// the destructor.
int ShellApp::run() {
    if (auto setup = builder_.setup_(); !setup) {
        std::fprintf(stderr, "error while running %s: %s\n", context_.product_name.c_str(),
                     setup.error().c_str());
        return kStartFailed;
    }
    window_->load(std::string(kPageOrigin) + "/" + context_.window.address);
    // Decoding the icon would hold up the page's first request; the page loads meanwhile.
    if (auto icon = context_.files->read(context_.window.icon))
        window_->set_icon_png(*icon);
    if (!quit_requested_)
        gtk_main();
    shut_down();
    return 0;
}

// Commands still waiting are dropped, the running one and queued writes finish, and then
// the managed state goes: the recorder's destructor closes an open recording's file.
void ShellApp::shut_down() {
    if (shut_down_)
        return;
    shut_down_ = true;
    for (guint source : quit_signals_)
        g_source_remove(source);
    dialogs_.close();
    // Commands stop first, since a running one may still hand jobs to the workers it was given
    // through env_.
    commands_.shut_down();
    workers_.shut_down();
    builder_.state_.clear();
    window_.reset();
}

Reply ShellApp::route_plugin(CommandRequest& request) {
    // "plugin:<name>|<command>"
    const std::string_view name = request.name;
    const size_t bar = name.find('|');
    if (bar != std::string_view::npos) {
        // Skips the seven characters of "plugin:", so the caller must pass only names with that
        // prefix. For "plugin:shell|open" the bar is at 12, the plugin is the 5 characters "shell"
        // and the command is "open". The first plugin of that name with a handler answers; one
        // without a handler is passed over, and the request may end in the error below.
        const std::string_view plugin = name.substr(7, bar - 7);
        for (auto& p : builder_.plugins_)
            if (p.name == plugin && p.handle)
                return p.handle(name.substr(bar + 1), request);
    }
    return fail("Command " + request.name + " not found");
}

void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
    auto* app = static_cast<ShellApp*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context_.product_name.c_str());
    // Parts that sscanf cannot read stay 0: a version of "1.4" is reported as 1, 4, 0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(app->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

// Gives the automation session the view the window already has instead of making another, so it
// drives the same page. Returns null once shut_down has released the window.
WebKitWebView* ShellApp::on_create_web_view(WebKitAutomationSession*, gpointer self) {
    auto* app = static_cast<ShellApp*>(self);
    return app->window_ ? app->window_->view() : nullptr;
}

} // namespace lumaro::shell
