#pragma once

#include "shell/app_builder.h"

namespace lumaro::shell {

// The plugin "shell": its page script sends clicks on external links to its "open"
// command, which hands allowed addresses to the system's default handler.
Plugin link_opener_plugin();

} // namespace lumaro::shell
