#include "shell/web_context.h"

#include "support/bridge_names.h"

#include <cstdio>
#include <string>

namespace lumaro::shell {

namespace {

// Cache Storage lives under the cache directory, so both stay in the application data
// folder: a folder users clean must not hold data the page relies on.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const AppPaths& paths) {
    if (!paths.app_data) {
        std::fputs("no application data folder: the page's storage lasts only this run\n", stderr);
        return gobject_adopt(webkit_website_data_manager_new_ephemeral());
    }
    const auto base = *paths.app_data / "webview";
    const std::string data = (base / "data").string();
    const std::string cache = (base / "cache").string();
    return gobject_adopt(static_cast<WebKitWebsiteDataManager*>(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(),
                     "base-cache-directory", cache.c_str(), nullptr)));
}

// Every notification request of the page is granted, so each new web process starts with
// that answer: otherwise a restart leaves the permission unasked and the start-up reminder
// check finds nothing it may show.
void grant_page_notifications(WebKitWebContext* context, gpointer) {
    const std::string origin_uri = std::string(kPageOrigin) + "/";
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(origin_uri.c_str());
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(origin);
}

} // namespace

GObjectPtr<WebKitWebContext> make_web_context(const AppPaths& paths, bool automation) {
    auto manager = make_data_manager(paths);
    auto context = gobject_adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    for (const char* scheme : {"app", "ipc", "asset"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    g_signal_connect(context.get(), "initialize-notification-permissions",
                     G_CALLBACK(grant_page_notifications), nullptr);
    if (automation)
        webkit_web_context_set_automation_allowed(context.get(), TRUE);
    if (!paths.web_extensions.empty())
        webkit_web_context_set_web_extensions_directory(context.get(),
                                                        paths.web_extensions.c_str());
    return context;
}

} // namespace lumaro::shell
