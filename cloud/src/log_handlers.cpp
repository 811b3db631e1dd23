/*
 * Registers the signed-in crash-log upload, checks each report and stores its items as one JSON
 * text. The body passes shape checks first, then each item is rebuilt from its two known members,
 * so extra members are dropped. Storage is reached only after every check has passed, and a false
 * result from it becomes a 429.
 */
#include "handlers.h"
#include "json_body.h"
#include "text_rules.h"

namespace cloud {

namespace {

// The client sends at most ten items of 300 characters.
constexpr std::size_t kMaxItems = 10;
// Text at the client's limit takes at most 1200 bytes in UTF-8 (300 times 4), so only longer text
// is cut, and it is cut rather than refused.
constexpr std::size_t kMaxTextBytes = 2000;

Reply receive_crash_report(AppContext& app, const httplib::Request& req, const SessionAuth& s) {
    const auto body = parse_object_body(req.body);
    if (!body || !body->contains("items") || !body->at("items").is_array() ||
        body->at("items").size() > kMaxItems) {
        return bad_request();
    }
    Json items = Json::array();
    for (const Json& item : body->at("items")) {
        // value() throws on anything but an object, so is_object goes first; a missing member
        // reads as null and fails its type test.
        if (!item.is_object() || !item.value("t", Json()).is_number() ||
            !item.value("m", Json()).is_string()) {
            return bad_request();
        }
        items.push_back(Json{{"t", item.at("t")},
                             {"m", utf8_prefix(item.at("m").get<std::string>(), kMaxTextBytes)}});
    }
    const auto version = text_member(*body, "app_version");
    const auto platform = text_member(*body, "platform");
    const auto ua = text_member(*body, "ua");
    if (!version || !platform || !ua) {
        return bad_request();
    }
    // Dumping with replace turns invalid UTF-8 into a substitute character, where the default
    // would throw.
    if (!app.storage.add_crash_report(s.user_id, app.clock.now_ms(), utf8_prefix(*version, 32),
                                      utf8_prefix(*platform, 16), utf8_prefix(*ua, 512),
                                      items.dump(-1, ' ', false, Json::error_handler_t::replace))) {
        return Reply::fail(429, 42903, "崩溃日志上传过于频繁，请稍后再试");
    }
    return Reply::ok(Json{{"received", items.size()}});
}

} // namespace

void add_log_routes(Router& router, AppContext& app) {
    router.signed_in(Method::Post, "/v1/logs/crash",
                     [&app](const httplib::Request& req, httplib::Response&, const SessionAuth& s) {
                         return receive_crash_report(app, req, s);
                     });
}

} // namespace cloud
