#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumaro::shell {

// The files of its own origin that a page shell names in src="/…" and href="/…" attributes,
// the src ones first: what the page asks for first.
std::vector<std::string> page_links(std::string_view html);

} // namespace lumaro::shell
