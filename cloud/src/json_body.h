#pragma once

#include <optional>
#include <string>

#include "json.h"

namespace cloud {

// The request body as a JSON object; nullopt for anything else (an empty body counts as {}).
std::optional<Json> parse_object_body(const std::string& body);

// Typed reads of optional members: nullopt when the member has the wrong type.
std::optional<std::string> text_member(const Json& obj, const char* key,
                                       const std::string& fallback = "");
std::optional<bool> bool_member(const Json& obj, const char* key, bool fallback);

} // namespace cloud
