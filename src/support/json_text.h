#pragma once

#include "support/command.h"

#include <string>

namespace lumaro {

// A reply's JSON text. Unlike Json::dump, every floating-point number is written as the
// shortest text that reads back as the same double, so a 32-bit value stored as the
// double nearest to its own shortest text (0.1f as 0.1) keeps that text. Integral values
// keep a ".0", values that are not finite become null and invalid UTF-8 in strings
// becomes U+FFFD; it never throws.
std::string json_text(const Json& value);

} // namespace lumaro
