#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json.h"

namespace cloud {

// Far above any real record; deeper documents are refused before the recursive parts of the
// JSON library (dump, compare, destroy) could run out of stack on them.
inline constexpr int kMaxJsonDepth = 64;

// Parsed, a tiny element costs the library far more memory than its bytes: "[{},{},…]" grows
// fortyfold. Real records spend about 20 bytes per element (counting brackets and commas), so a
// body with more elements than a third of that allows is refused: no body costs much more to
// parse than a real one of its size.
inline constexpr std::size_t kJsonBytesPerElement = 8;
inline constexpr std::size_t kMinJsonElementBudget = 4096;

// Parses outside input; a discarded value for malformed, too deeply nested or too finely
// divided text.
Json parse_bounded_json(std::string_view text);

// The request body as a JSON object; nullopt for anything else (an empty body counts as {}).
std::optional<Json> parse_object_body(const std::string& body);

// Typed reads of optional members: nullopt when the member has the wrong type.
std::optional<std::string> text_member(const Json& obj, const char* key,
                                       const std::string& fallback = "");
std::optional<bool> bool_member(const Json& obj, const char* key, bool fallback);

} // namespace cloud
