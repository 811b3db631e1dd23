/*
 * Implements the link plugin's "open" command: it reads the address from the arguments, checks it
 * against the link policy and starts the system's handler. The launch is asynchronous.
 */
#include "shell/link_opener.h"

#include "app/link_policy.h"
#include "shell/gobject_ptr.h"
#include "shell/page_scripts.h"
#include "support/command_args.h"

#include <cstdio>
#include <gio/gio.h>

namespace lumaro::shell {

namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        std::fprintf(stderr, "opening a link failed: %s\n", error->message);
        g_error_free(error);
    }
}

Reply open_link(std::string_view command, CommandRequest& request) {
    if (command != "open")
        return fail("Command " + request.name + " not found");
    auto address = CommandArgs(request).text("path");
    if (!address)
        return std::move(address).take_error();
    // The check comes before the launch because the address is the page's choice.
    if (!may_open_link(*address))
        return fail("refused to open " + *address + ": only http, https, mailto and tel links");
    g_app_info_launch_default_for_uri_async(address->c_str(), nullptr, nullptr, on_launched,
                                            nullptr);
    // This reply means that the launch was started; a later failure reaches stderr but not the
    // page.
    return reply_null();
}

} // namespace

Plugin link_opener_plugin() {
    return {"shell", link_opener_script(), open_link};
}

} // namespace lumaro::shell
