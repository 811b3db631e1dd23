#include "json_body.h"

namespace cloud {

std::optional<Json> parse_object_body(const std::string& body) {
    if (body.empty()) {
        return Json::object();
    }
    Json doc = Json::parse(body, nullptr, false);
    if (!doc.is_object()) {
        return std::nullopt;
    }
    return doc;
}

std::optional<std::string> text_member(const Json& obj, const char* key,
                                       const std::string& fallback) {
    const auto it = obj.find(key);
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
