#pragma once

#include <string_view>

namespace lumaro {

// The links the shell hands to the system's default handler: http, https, mailto and tel
// addresses without control characters or blanks. Nothing else is ever opened.
bool may_open_link(std::string_view address);

// The addresses the window's main frame may show: pages of the application origin only. A
// dropped file, a script or a link never takes the page and its bridge away.
bool may_show_in_window(std::string_view address);

} // namespace lumaro
