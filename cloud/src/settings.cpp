/*
 * Builds the service settings by laying the members of a JSON file over the built-in defaults and
 * then checking a few values. Small helpers copy a member only when it is present, and report a
 * wrong type by letting the JSON library throw. The loader turns such exceptions into an error
 * text, so a caller gets either complete settings or none.
 */
#include "settings.h"

#include <fstream>
#include <sstream>

namespace cloud {

namespace {

// An absent key leaves the target's default in place. A present value of the wrong type, such as a
// string for a number, throws a Json::exception that load_settings() catches.
template <class T> void read_member(const Json& doc, const char* key, T& target) {
    if (doc.contains(key)) {
        target = doc.at(key).get<T>();
    }
}

void read_texts(const Json& doc, const char* key, Json& target) {
    if (!doc.contains(key)) {
        return;
    }
    // Walks the names in the defaults, not those in the file, so unknown names are ignored: with
    // support set to {"email": "a", "fax": "b"}, only email changes.
    for (auto& [name, value] : target.items()) {
        if (doc.at(key).contains(name)) {
            value = doc.at(key).at(name).get<std::string>();
        }
    }
}

} // namespace

std::optional<Settings> load_settings(const std::optional<std::filesystem::path>& file,
                                      std::string& error) {
    Settings settings;
    // Having no path at all means defaults, while a path that cannot be opened is an error below.
    if (!file) {
        return settings;
    }
    std::ifstream in(*file);
    if (!in) {
        error = "cannot read settings file " + file->string();
        return std::nullopt;
    }
    try {
        const Json doc = Json::parse(in);
        read_member(doc, "port", settings.port);
        // A list in the file replaces the default origins; it does not add to them.
        read_member(doc, "cors_origins", settings.cors_origins);
        read_member(doc, "quota_bytes", settings.quota_bytes);
        read_member(doc, "max_upload_bytes", settings.max_upload_bytes);
        read_member(doc, "max_json_bytes", settings.max_json_bytes);
        read_member(doc, "access_ttl_seconds", settings.access_ttl_s);
        read_member(doc, "refresh_ttl_seconds", settings.refresh_ttl_s);
        read_member(doc, "code_ttl_seconds", settings.code_ttl_s);
        read_member(doc, "code_resend_seconds", settings.code_resend_s);
        read_member(doc, "code_sends_per_day", settings.code_sends_per_day);
        read_member(doc, "code_attempts", settings.code_attempts);
        read_member(doc, "stream_url_ttl_seconds", settings.stream_url_ttl_s);
        read_member(doc, "public_streams", settings.public_streams);
        read_member(doc, "ai_timeout_seconds", settings.ai_timeout_s);
        read_member(doc, "ai_test_timeout_seconds", settings.ai_test_timeout_s);
        read_member(doc, "ai_calls_in_flight", settings.ai_calls_in_flight);
        read_member(doc, "ai_calls_per_account", settings.ai_calls_per_account);
        read_member(doc, "request_head_timeout_seconds", settings.request_head_timeout_s);
        read_member(doc, "request_body_timeout_seconds", settings.request_body_timeout_s);
        read_member(doc, "max_connections", settings.max_connections);
        read_texts(doc, "support", settings.support);
        read_texts(doc, "agreements", settings.agreements);
        if (doc.contains("update")) {
            for (const auto& [platform, channel] : doc.at("update").items()) {
                // Starts empty for each platform, so members left out of the file stay empty
                // strings.
                UpdateChannel c;
                read_member(channel, "latest", c.latest);
                read_member(channel, "url", c.url);
                read_member(channel, "notes", c.notes);
                read_member(channel, "min_version", c.min_version);
                settings.update[platform] = c;
            }
        }
        // The object's mere presence sets platform_ai, even if it is empty. Only the path of the
        // key file is stored; the key itself is not read here.
        if (doc.contains("platform_ai")) {
            PlatformAi ai;
            const Json& p = doc.at("platform_ai");
            read_member(p, "base_url", ai.base_url);
            read_member(p, "model", ai.model);
            std::string key_file;
            read_member(p, "key_file", key_file);
            ai.key_file = key_file;
            settings.platform_ai = ai;
        }
    } catch (const Json::exception& e) {
        error = "invalid settings file " + file->string() + ": " + e.what();
        return std::nullopt;
    }
    // Port 0 is refused too, since binding to it would let the system pick an arbitrary port.
    if (settings.port < 1 || settings.port > 65535) {
        error = "invalid settings file: port out of range";
        return std::nullopt;
    }
    if (settings.max_connections < 4) {
        error = "invalid settings file: max_connections below 4";
        return std::nullopt;
    }
    // "*" stands for every site, and browsers send "null" for opaque origins such as sandboxed
    // frames, so neither identifies one site.
    for (const auto& origin : settings.cors_origins) {
        if (origin == "*" || origin == "null" || origin.empty()) {
            error = "invalid settings file: cors_origins must list exact origins";
            return std::nullopt;
        }
    }
    return settings;
}

} // namespace cloud
