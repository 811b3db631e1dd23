#pragma once

#include <string_view>

namespace lumaro {

// The links the shell hands to the system's default handler: http, https, mailto and tel
// addresses without control characters or blanks. Nothing else is ever opened.
bool may_open_link(std::string_view address);

} // namespace lumaro
