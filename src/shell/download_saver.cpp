/*
 * Follows each WebKit download from its start to one event for the page. The start handler
 * connects the others, the destination handler reserves a file and points WebKit at it, and the
 * failed or finished handler reports the outcome. A record attached to the download object carries
 * the URL, path and error between these calls. Handlers get the saver as a bare pointer, so it
 * must outlive the signals connected to it.
 */
#include "shell/download_saver.h"

#include "commands/downloads_save.h"
#include "support/text_checks.h"

#include <string>
#include <unistd.h>

namespace lumaro::shell {

namespace {

constexpr const char* kDownloadEvent = "pl:download";
constexpr const char* kDefaultName = "download";

// What the saver keeps on each download it handles.
struct DownloadState {
    std::string url;
    std::string path;  // the reserved file, once chosen
    std::string error; // why it failed, when the saver itself refused it
    // Set by on_failed and read by on_finished, because WebKit emits "finished" after "failed" as
    // well.
    bool failed = false;
};

// Creates the record on first use and returns the same one afterwards. The download owns it and
// deletes it when it is finalized, so the reference must not be kept beyond the download's life.
DownloadState& state_of(WebKitDownload* download) {
    auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "lumaro"));
    if (state == nullptr) {
        state = new DownloadState();
        g_object_set_data_full(G_OBJECT(download), "lumaro", state,
                               [](gpointer p) { delete static_cast<DownloadState*>(p); });
    }
    return *state;
}

std::string request_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

} // namespace

std::string download_file_name(const char* suggested) {
    if (suggested == nullptr || is_blank(suggested))
        return kDefaultName;
    return suggested;
}

void DownloadSaver::attach(WebKitWebContext* context, WebKitWebView* view) {
    // The signal comes from the context, so downloads that on_decide_policy starts arrive here
    // too. The policy handler needs no saver and gets null.
    g_signal_connect(context, "download-started", G_CALLBACK(on_started), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void DownloadSaver::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    state_of(download).url = request_url(download);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

// The name is taken by creating the file empty; WebKit may then fill that one file only.
gboolean DownloadSaver::on_decide_destination(WebKitDownload* download, gchar* suggested,
                                              gpointer self) {
    auto* saver = static_cast<DownloadSaver*>(self);
    DownloadState& state = state_of(download);
    std::optional<std::string> folder;
    // Without a Downloads folder the empty optional is passed on, and a refusal comes back as the
    // error handled below.
    if (saver->downloads_)
        folder = saver->downloads_->string();
    auto reserved = reserve_in_downloads_folder(folder, download_file_name(suggested));
    if (!reserved) {
        // Stored before the cancel, because cancelling makes WebKit emit "failed" with its own
        // cancellation error. on_failed prefers this text, so the page learns the real reason.
        state.error = reserved.error();
        webkit_download_cancel(download);
        return TRUE;
    }
    state.path = *reserved;
    gchar* uri = g_filename_to_uri(state.path.c_str(), nullptr, nullptr);
    // The reservation has already created the file, so WebKit would refuse the destination as
    // existing without this permission.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    // TRUE tells WebKit the destination is settled, so no default handler chooses another.
    return TRUE;
}

void DownloadSaver::on_failed(WebKitDownload* download, GError* error, gpointer self) {
    DownloadState& state = state_of(download);
    state.failed = true;
    // Only the file this saver reserved is removed: nothing else was ever written to.
    if (!state.path.empty())
        ::unlink(state.path.c_str());
    // The saver's own refusal comes first, then WebKit's message behind a prefix, then the bare
    // prefix. A refused reservation therefore shows its own text even though `error` is set by the
    // cancel.
    const std::string text = !state.error.empty() ? state.error
                             : error != nullptr   ? std::string("下载失败: ") + error->message
                                                  : std::string("下载失败");
    static_cast<DownloadSaver*>(self)->report_failure(download, text);
}

void DownloadSaver::on_finished(WebKitDownload* download, gpointer self) {
    const DownloadState& state = state_of(download);
    // Without this check a failed download would be reported twice, first as "failed" and then as
    // "saved".
    if (state.failed)
        return;
    static_cast<DownloadSaver*>(self)->events_.emit(
        kDownloadEvent, Json{{"url", state.url}, {"state", "saved"}, {"path", state.path}});
}

void DownloadSaver::report_failure(WebKitDownload* download, const std::string& error) {
    events_.emit(kDownloadEvent,
                 Json{{"url", state_of(download).url}, {"state", "failed"}, {"error", error}});
}

// A navigation to a blob would replace the workbench with the file: it is saved instead.
gboolean DownloadSaver::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer) {
    // Only these two decision types are navigation decisions, which the cast below relies on.
    // FALSE leaves the others, such as response decisions, to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr || !g_str_has_prefix(uri, "blob:"))
        return FALSE;
    // Turns the navigation into a download, which then comes back through "download-started" like
    // the rest.
    webkit_policy_decision_download(decision);
    return TRUE;
}

} // namespace lumaro::shell
