/*
 * Drives a running cloud server over HTTP and checks how its gateway layer answers: the reply
 * envelope, host and origin rules, body size and nesting limits, the client version gate, the
 * update check and public settings. Each test starts its own TestServer, with settings passed in
 * as Json where the defaults won't do, so no state carries over between tests. Requests are
 * described by a Call and sent with call(), or with the shorter get, post and del. Tests that need
 * a session first call sign_in and pass on the access token it returns. Expectations pair the HTTP
 * status with the numeric code in the body, since clients can read either.
 */
#include <gtest/gtest.h>

#include "images.h"
#include "test_server.h"

namespace cloud_test {
namespace {

// The checks run from left to right and stop at the first failure, so a key is indexed after
// contains() has found it; on a const Json, indexing a missing key is undefined. For "data" the
// key just has to be present, so a null value still counts as an envelope.
bool is_envelope(const Json& body) {
    return body.is_object() && body.contains("code") && body["code"].is_number_integer() &&
           body.contains("message") && body["message"].is_string() && body.contains("data");
}

// Runs one table of requests through the same four checks, so success, routing errors, parse
// errors and missing sessions must share one body shape and content type.
TEST(Envelope, EveryReplyKindIncludingErrorsAndUnknownRoutes) {
    TestServer server;
    const Account a = sign_in(server, "13800138002");
    struct Case {
        Call call;
        int http;
        int code;
    };
    // The defaults let a table row name just what matters to it: no body is sent as nullopt and an
    // empty token stands for a call without a session.
    auto make = [](std::string method, std::string path, std::optional<Json> body = std::nullopt,
                   std::string token = "") {
        Call c;
        c.method = std::move(method);
        c.path = std::move(path);
        c.body = std::move(body);
        c.token = std::move(token);
        return c;
    };
    // Text that is not JSON can't be held in the Json body field, so it goes in through raw_body.
    Call not_json = make("POST", "/v1/auth/sms/send");
    not_json.raw_body = "{not json";
    Call bad_header = make("GET", "/v1/config/app");
    bad_header.headers.emplace("X-Platform", "Win 10");
    // An unknown path expects 404, while a known path with the wrong method expects 405. The PATCH
    // row carries a valid token, so a missing session can't be what decides its answer. A missing
    // session and a forged token both expect code 401, which equals the HTTP status instead of
    // following the five-digit pattern of the other errors.
    const std::vector<Case> cases = {
        {make("GET", "/v1/config/app"), 200, 0},
        {make("GET", "/v1/agreements"), 200, 0},
        {make("GET", "/v1/nothing/here"), 404, 40400},
        {make("GET", "/elsewhere"), 404, 40400},
        {make("GET", "/v1/auth/sms/send"), 405, 40500},
        {make("PATCH", "/v1/member/profile", Json::object(), a.access), 405, 40500},
        {not_json, 400, 40001},
        {bad_header, 400, 40000},
        {make("GET", "/v1/member/profile"), 401, 401},
        {make("GET", "/v1/member/profile", std::nullopt, "at_forged"), 401, 401},
        {make("GET", "/v1/devices", std::nullopt, a.access), 200, 0},
    };
    for (const Case& c : cases) {
        const Http r = call(server, c.call);
        EXPECT_EQ(r.status, c.http) << c.call.method << " " << c.call.path;
        EXPECT_TRUE(is_envelope(r.body)) << r.raw;
        // If the object has no code, value() yields -1, which matches no row, so the check fails
        // with the method and path in its message.
        EXPECT_EQ(r.body.value("code", -1), c.code) << c.call.method << " " << c.call.path;
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8") << c.call.path;
    }
    EXPECT_EQ(call(server, make("GET", "/v1/nothing")).body["message"], "接口不存在");
}

TEST(Gateway, HostOriginAndPreflight) {
    TestServer server;
    Call foreign_host;
    foreign_host.path = "/v1/config/app";
    // The port is the server's real one, so the host name alone is what makes this request
    // foreign. It expects 421 even though the path is a public one.
    foreign_host.headers.emplace("Host", "evil.example:" + std::to_string(server.port()));
    const Http rebinding = call(server, foreign_host);
    EXPECT_EQ(rebinding.status, 421);
    EXPECT_EQ(rebinding.body["code"], 42100);

    // For an accepted origin the reply must name that same origin and carry Vary: Origin, because
    // the answer differs by origin and a cache must not hand it to another one.
    for (const char* origin :
         {"app://localhost", "http://localhost:5173", "http://127.0.0.1:5173"}) {
        Call c;
        c.path = "/v1/config/app";
        c.headers.emplace("Origin", origin);
        const Http r = call(server, c);
        EXPECT_EQ(r.status, 200) << origin;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin);
        EXPECT_EQ(r.header("Vary"), "Origin");

        // The preflight asks about POST, yet the reply must also list DELETE, so the allowed
        // methods can't be a mere echo of the request. It sends no token and still expects 204.
        Call pre;
        pre.method = "OPTIONS";
        pre.path = "/v1/sync/push";
        pre.headers.emplace("Origin", origin);
        pre.headers.emplace("Access-Control-Request-Method", "POST");
        const Http p = call(server, pre);
        EXPECT_EQ(p.status, 204);
        EXPECT_EQ(p.header("Access-Control-Allow-Origin"), origin);
        EXPECT_NE(p.header("Access-Control-Allow-Headers").find("X-Device-Id"), std::string::npos);
        EXPECT_NE(p.header("Access-Control-Allow-Methods").find("DELETE"), std::string::npos);
    }
    // Origins match on the whole value: port 5174 is refused although 5173 on the same host is
    // accepted above. The literal "null" is refused too, and none of these replies may carry an
    // allow header.
    for (const char* origin : {"null", "http://localhost:5174", "https://evil.example"}) {
        Call c;
        c.path = "/v1/config/app";
        c.headers.emplace("Origin", origin);
        const Http r = call(server, c);
        EXPECT_EQ(r.status, 403) << origin;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "") << origin;
    }
}

// Lowers max_json_bytes to 1024 so that a phone field of 2000 digits is enough to pass the limit.
// The expected 413 shows that size is judged before the content of the field.
TEST(Gateway, JsonBodyLimit) {
    TestServer server(Json{{"max_json_bytes", 1024}});
    const Http r = post(server, "/v1/auth/sms/send", {{"phone", std::string(2000, '1')}});
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body["code"], 41300);
}

// Sends nesting deep enough to exhaust the stack of a recursive parser and expects an ordinary
// refusal each time. The server process is shared by the whole loop, so a crash on one body would
// also fail the requests after it.
TEST(Gateway, DeeplyNestedBodiesAreRefusedAndTheServiceLivesOn) {
    TestServer server;
    const Account a = sign_in(server, "13600136000");
    constexpr int kDepth = 100000;
    // With a depth of 2 this would build {"a":{"a":1}}. At full depth it is 100000 openings of 5
    // bytes, the digit and 100000 closing braces, 600001 bytes in total.
    std::string deep_objects;
    for (int i = 0; i < kDepth; ++i) {
        deep_objects += "{\"a\":";
    }
    deep_objects += "1" + std::string(kDepth, '}');
    const std::string deep_arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
    // Escapes before the nesting: a guard that misreads them thinks the brackets are inside a
    // string and lets the whole depth through to the parser.
    const std::vector<std::string> bodies = {
        deep_objects,
        "{\"ops\":" + deep_arrays + "}",
        "{\"items\":" + deep_arrays + "}",
        "{\"ops\":[{\"op_id\":\"o\",\"entity_type\":\"song\",\"entity_id\":\"s\","
        "\"op_type\":\"create\",\"payload\":{\"x\":" +
            deep_arrays + "}}]}",
        R"({"x":"\"","ops":)" + deep_arrays + "}",
        R"({"x":"\\","ops":)" + deep_arrays + "}",
        R"({"x":"\\\"","ops":)" + deep_arrays + "}",
        R"({"x":"a\\\\\"b\\","ops":)" + deep_arrays + "}"};
    // Bodies past a route's size limit are refused by their length before any parsing.
    const std::vector<std::pair<std::string, std::size_t>> routes = {
        {"/v1/sync/push", 64 * 1024 * 1024},
        {"/v1/logs/crash", 256 * 1024},
        {"/v1/ai/script/generate", 4 * 1024 * 1024},
        {"/v1/member/profile", 64 * 1024},
        {"/v1/auth/sms/send", 8 * 1024}};
    // Pairs each route with each body, so one body can expect a different status depending on the
    // route's limit.
    for (const auto& [path, limit] : routes) {
        for (const std::string& body : bodies) {
            Call c;
            // The method has to fit the route, or a 405 would replace the status under test.
            c.method = path == "/v1/member/profile" ? "PUT" : "POST";
            c.path = path;
            c.token = a.access;
            c.raw_body = body;
            const Http r = call(server, c);
            // The array bodies are a little over 200000 bytes. On the crash route, with its limit
            // of 262144, they expect 400 for their depth, while the 600001-byte object body
            // expects 413. On the profile route, limited to 65536, both expect 413.
            EXPECT_EQ(r.status, body.size() > limit ? 413 : 400)
                << path << " " << body.substr(0, 24);
            EXPECT_TRUE(is_envelope(r.body)) << path;
        }
    }
    // The same session must still work after the refusals, which shows that the process and its
    // state came through.
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["code"], 0);

    // Real records nest a few levels; far deeper ones than that still sync.
    Json nested = "leaf";
    // Each pass wraps the previous value in an object with the single key "n", giving 50 levels
    // around "leaf". This is the counterpart to the refusals: a depth guard set too low would fail
    // here.
    for (int i = 0; i < 50; ++i) {
        nested = Json{{"n", nested}};
    }
    const Json op = {{"op_id", "o1"},       {"entity_type", "song"}, {"entity_id", "s1"},
                     {"op_type", "create"}, {"payload", nested},     {"base_version", nullptr}};
    const Http pushed = post(server, "/v1/sync/push", {{"ops", {op}}}, a.access);
    EXPECT_EQ(pushed.body["data"]["applied"], Json::array({"o1"})) << pushed.raw;
}

// The configured latest version, 0.3.0, is below min_version, 2.0.0. That keeps the two rules
// apart: 1.9.9 is too old for the gate and yet newer than the latest release.
TEST(Gateway, VersionGateAnswers426ExceptOnExemptPaths) {
    const Json settings = {{"update",
                            {{"win",
                              {{"latest", "0.3.0"},
                               {"url", "https://example.invalid/setup.exe"},
                               {"notes", "修复"},
                               {"min_version", "2.0.0"}}}}}};
    TestServer server(settings);
    const Account a = sign_in(server, "13800138003");
    // Sends the version headers with a valid token, so a refusal comes from the gate and not from
    // the session. Methods other than GET carry PNG bytes as a raw upload, which the avatar call
    // below needs.
    auto versioned = [&](const std::string& method, const std::string& path,
                         const std::string& version) {
        Call c;
        c.method = method;
        c.path = path;
        c.token = a.access;
        c.headers.emplace("X-Platform", "win");
        c.headers.emplace("X-App-Version", version);
        if (method != "GET") {
            c.raw_body = image_bytes("png");
            c.content_type = "application/octet-stream";
        }
        return call(server, c);
    };
    // The 426 reply must hold what a client needs to update: the latest version, the download
    // address and the version it reported itself.
    const Http old = versioned("GET", "/v1/member/profile", "1.9.9");
    EXPECT_EQ(old.status, 426);
    EXPECT_EQ(old.body["code"], 42600);
    EXPECT_EQ(old.body["data"]["latest"], "0.3.0");
    EXPECT_EQ(old.body["data"]["url"], "https://example.invalid/setup.exe");
    EXPECT_EQ(old.body["data"]["current"], "1.9.9");
    EXPECT_EQ(versioned("GET", "/v1/member/profile", "2.0.0").status, 200);
    EXPECT_EQ(versioned("GET", "/v1/member/profile", "2.0.10").status, 200);
    // The raw uploads carry a fixed "1.0.0", which must not force an update.
    EXPECT_EQ(versioned("PUT", "/v1/member/avatar", "1.0.0").status, 200);

    // The header also says 1.9.9, which gets 426 on the profile route, so a 200 here shows the
    // update check is exempt. Force is true because 1.9.9 is below 2.0.0, and update_available is
    // false because it is above 0.3.0.
    const Http check = versioned("GET", "/v1/config/update?platform=win&version=1.9.9", "1.9.9");
    EXPECT_EQ(check.status, 200);
    EXPECT_EQ(check.body["data"]["force"], true);
    EXPECT_EQ(check.body["data"]["update_available"], false);
    EXPECT_EQ(check.body["data"]["notes"], "修复");
}

// Compared as text, "0.2.10" would sort before "0.2.9" and the first case would report no update;
// "0.10.0" would sort before "0.2.10" and report a false one. The web and mac platforms have no
// entry in the settings and expect no update. Without a min_version, force stays false.
TEST(Gateway, UpdateCheckComparesVersionsNumerically) {
    TestServer server(Json{{"update", {{"win", {{"latest", "0.2.10"}, {"url", "https://u"}}}}}});
    struct Case {
        const char* query;
        bool update_available;
    };
    for (const Case& c :
         {Case{"platform=win&version=0.2.9", true}, Case{"platform=win&version=0.2.10", false},
          Case{"platform=win&version=0.10.0", false}, Case{"platform=web&version=0.0.1", false},
          Case{"platform=mac&version=0.0.1", false}}) {
        const Http r = get(server, std::string("/v1/config/update?") + c.query);
        EXPECT_EQ(r.body["data"]["update_available"], c.update_available) << c.query;
        EXPECT_EQ(r.body["data"]["force"], false) << c.query;
    }
}

// Sets one field in each group and expects the remaining ones as empty strings, so a client can
// read them without testing for missing keys.
TEST(Gateway, PublicConfigAndAgreementsComeFromSettings) {
    TestServer server(Json{{"support", {{"email", "help@example.invalid"}}},
                           {"agreements", {{"user", "用户协议"}}}});
    const Http config = get(server, "/v1/config/app");
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(config.body["data"]["support"],
              (Json{{"wechat", ""}, {"email", "help@example.invalid"}, {"qrcode", ""}}));
    const Http agreements = get(server, "/v1/agreements");
    EXPECT_EQ(agreements.body["data"], (Json{{"user", "用户协议"}, {"privacy", ""}}));
}

// Signs the owner's phone in twice to get two devices, then has another account try to delete
// both.
TEST(Isolation, AnotherAccountsDeviceIdAnswers404) {
    TestServer server;
    const Account owner = sign_in(server, "13800138004", "web-owner");
    sign_in(server, "13800138004", "web-owner2");
    const Account intruder = sign_in(server, "13800138005", "web-intruder");
    const Http list = get(server, "/v1/devices", owner.access);
    // An empty list would make this loop pass without a single check; the count of 2 after it
    // rules that out and also shows that the refused deletes removed nothing.
    for (const Json& d : list.body["data"]) {
        const Http r = del(server, "/v1/devices/" + d["id"].get<std::string>(), intruder.access);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body["code"], 40400);
    }
    EXPECT_EQ(get(server, "/v1/devices", owner.access).body["data"].size(), 2u);
    EXPECT_EQ(get(server, "/v1/devices", intruder.access).body["data"].size(), 1u);
    EXPECT_NE(owner.user_id, intruder.user_id);
}

} // namespace
} // namespace cloud_test
