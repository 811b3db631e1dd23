#pragma once

#include "support/services.h"

#include <filesystem>
#include <optional>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

// Browser-style downloads of the page (a link with a download name, a navigation to a blob)
// are saved into the Downloads folder under a free name, never over an existing file, and
// each one's end is reported to the page as a "pl:download" event.
class DownloadSaver {
  public:
    DownloadSaver(std::optional<std::filesystem::path> downloads, EventSink& events)
        : downloads_(std::move(downloads)), events_(events) {}

    void attach(WebKitWebContext* context, WebKitWebView* view);

  private:
    static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested,
                                          gpointer self);
    static void on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer);

    void report_failure(WebKitDownload* download, const std::string& error);

    std::optional<std::filesystem::path> downloads_;
    EventSink& events_;
};

// The file name a download is saved under: the page's suggestion, else a fixed default.
std::string download_file_name(const char* suggested);

} // namespace lumaro::shell
