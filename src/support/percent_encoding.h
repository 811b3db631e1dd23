#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumaro {

// Decodes %XX escapes; nullopt for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);
// Encodes everything but unreserved characters (RFC 3986) as UTF-8 %XX escapes.
std::string percent_encode_component(std::string_view text);

} // namespace lumaro
