#pragma once

#include <string>
#include <string_view>

namespace lumaro {

// Full Unicode lower-casing of UTF-8 text, independent of any locale ("İ" becomes "i̇",
// "K" (Kelvin sign) becomes "k"); invalid sequences become U+FFFD.
std::string unicode_lower(std::string_view utf8);

} // namespace lumaro
