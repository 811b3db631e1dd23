/*
 * Parses JSON from outside within fixed bounds and reads optional members by type. Text is first
 * scanned for depth and element count, and only then given to the library, so an oversized
 * structure is never built. Failures come back as a discarded value or nullopt, not as parse
 * exceptions.
 */
#include "json_body.h"

#include <algorithm>

namespace cloud {

namespace {

// One pass over the text, tracking strings so brackets and commas inside them do not count.
bool shape_within(std::string_view text, int max_depth, std::size_t max_elements) {
    int depth = 0;
    std::size_t elements = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character, so \" does not end the string.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Brackets and commas share one count: "[[1,2],3]" reaches depth 2 and 4 elements.
            // Unbalanced text can pass and is left to the parser.
            if (++depth > max_depth || ++elements > max_elements) {
                return false;
            }
        } else if (c == ',') {
            if (++elements > max_elements) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

Json parse_bounded_json(std::string_view text) {
    // The floor applies below 32768 bytes; a 65536-byte body may have 8192 elements.
    const std::size_t max_elements =
        std::max(kMinJsonElementBudget, text.size() / kJsonBytesPerElement);
    if (!shape_within(text, kMaxJsonDepth, max_elements)) {
        return Json(Json::value_t::discarded);
    }
    return Json::parse(text, nullptr, false);
}

std::optional<Json> parse_object_body(const std::string& body) {
    if (body.empty()) {
        return Json::object();
    }
    Json doc = parse_bounded_json(body);
    // A discarded value is not an object either, so this also catches failed parses.
    if (!doc.is_object()) {
        return std::nullopt;
    }
    return doc;
}

std::optional<std::string> text_member(const Json& obj, const char* key,
                                       const std::string& fallback) {
    const auto it = obj.find(key);
    // An explicit null counts as absent and gives the fallback.
    if (it == obj.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<bool> bool_member(const Json& obj, const char* key, bool fallback) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

} // namespace cloud
