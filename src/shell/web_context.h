#pragma once

#include "shell/gobject_ptr.h"
#include "support/app_paths.h"

#include <webkit2/webkit2.h>

namespace lumaro::shell {

// The one web context: the page's storage (IndexedDB, local storage and Cache Storage)
// under the application data folder so it survives restarts, the three schemes marked
// secure and CORS-enabled, automation allowed only when asked for.
GObjectPtr<WebKitWebContext> make_web_context(const AppPaths& paths, bool automation);

} // namespace lumaro::shell
