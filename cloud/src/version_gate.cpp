/*
 * Decides from the configured update channels whether a client version may go on, and describes
 * the available update. `version_gate` blocks requests, while `update_check` only reports; both
 * rank versions with `compare_versions`, so they agree on what is too old.
 */
#include "version_gate.h"

#include <regex>

#include "text_rules.h"

namespace cloud {

namespace {

// The update check must answer old clients, raw uploads carry a fixed version text and the
// token refresh carries none.
bool is_exempt(const std::string& path) {
    // Built once, on first use. `regex_match` needs the whole path to match, so a longer path that
    // merely starts like an exempt one is still gated.
    static const std::regex kExempt(
        R"(/v1/(config/update|member/avatar|member/brand-logo|auth/token/refresh|files/[^/]+/upload|media/.*|files/stream/.*))");
    return std::regex_match(path, kExempt);
}

} // namespace

std::optional<Reply> version_gate(const Settings& settings, const std::string& path,
                                  const std::string& platform, const std::string& version) {
    // A request that names no version passes.
    if (version.empty() || is_exempt(path)) {
        return std::nullopt;
    }
    const auto it = settings.update.find(platform);
    // An unlisted platform or an empty minimum means no limit, and a version equal to the minimum
    // passes.
    if (it == settings.update.end() || it->second.min_version.empty() ||
        compare_versions(version, it->second.min_version) >= 0) {
        return std::nullopt;
    }
    const UpdateChannel& c = it->second;
    return Reply::fail(
        426, 42600, "当前版本过低，请更新后继续使用",
        Json{{"current", version}, {"latest", c.latest}, {"url", c.url}, {"notes", c.notes}});
}

Json update_check(const Settings& settings, const std::string& platform,
                  const std::string& version) {
    // An unlisted platform gets this full set of fields, so the reply has the same shape either
    // way.
    Json reply = {
        {"force", false}, {"latest", ""}, {"url", ""}, {"notes", ""}, {"update_available", false}};
    const auto it = settings.update.find(platform);
    if (it == settings.update.end()) {
        return reply;
    }
    const UpdateChannel& c = it->second;
    reply["latest"] = c.latest;
    reply["url"] = c.url;
    reply["notes"] = c.notes;
    // An empty minimum never forces and an empty latest never offers; without these checks an
    // empty text would compare as version 0.
    reply["force"] = !c.min_version.empty() && compare_versions(version, c.min_version) < 0;
    reply["update_available"] = !c.latest.empty() && compare_versions(version, c.latest) < 0;
    return reply;
}

} // namespace cloud
