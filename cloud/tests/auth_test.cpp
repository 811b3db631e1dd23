/*
 * Exercises phone-code sign-in, token refresh, logout and account deletion over HTTP, with a
 * server that each test creates for itself. The usual path is that a send request leaves a code in
 * the server's outbox, outbox_code fetches it, and a login trades it for an access and a refresh
 * token that later requests carry. Time limits are crossed by advancing the server's clock instead
 * of waiting. Where a reply can't show the state, the tests look into the data folder directly:
 * the database, the file modes or the raw bytes.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "polling.h"
#include "test_server.h"

namespace cloud_test {
namespace {

constexpr const char* kPhone = "13800138000";

// The attempt count the server keeps for the phone's code.
int counted_attempts(const TestServer& server, const std::string& phone) {
    // The result stays -1 when the database can't be opened or holds no row for the phone, so a
    // failed lookup is never mistaken for a count of 0.
    sqlite3* db = nullptr;
    int attempts = -1;
    // Read-only mode keeps this check from altering the server's data, and a missing file is an
    // error instead of a new empty database.
    if (sqlite3_open_v2((server.data_dir() / "cloud.db").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT attempts FROM sms_codes WHERE phone = ?", -1, &stmt,
                           nullptr);
        sqlite3_bind_text(stmt, 1, phone.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            attempts = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    // Closing stands outside the branch because SQLite usually hands back a handle even when
    // opening fails; closing a null one does nothing.
    sqlite3_close(db);
    return attempts;
}

int mode_of(const std::filesystem::path& p) {
    // Zeroed first, so a path that stat can't read gives mode 0, which matches none of the modes
    // the tests expect.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    return st.st_mode & 0777;
}

TEST(SignIn, WholeRoadWithRotationReuseAndLogout) {
    TestServer server;
    const Account a = sign_in(server, kPhone);
    ASSERT_GT(a.user_id, 0);
    EXPECT_EQ(a.login_reply["cancelled_delete"], false);
    // The mask keeps the first three and last four digits, and the default nickname below ends in
    // the same last four.
    EXPECT_EQ(a.login_reply["profile"]["phone_masked"], "138****8000");
    EXPECT_EQ(a.login_reply["profile"]["nickname"], "用户8000");
    EXPECT_EQ(a.login_reply["profile"]["user_id"], a.user_id);
    EXPECT_EQ(a.login_reply["profile"]["avatar_url"], "");
    EXPECT_GT(a.login_reply["profile"]["cloud_quota_bytes"].get<std::int64_t>(), 0);

    const Http profile = get(server, "/v1/member/profile", a.access);
    EXPECT_EQ(profile.body["code"], 0);
    EXPECT_EQ(profile.body["data"]["user_id"], a.user_id);

    const Http refreshed = post(server, "/v1/auth/token/refresh", {{"refresh_token", a.refresh}});
    ASSERT_EQ(refreshed.status, 200);
    ASSERT_EQ(refreshed.body["code"], 0);
    const std::string access2 = refreshed.body["data"]["access_token"];
    const std::string refresh2 = refreshed.body["data"]["refresh_token"];
    EXPECT_NE(access2, a.access);
    EXPECT_NE(refresh2, a.refresh);
    // A refresh replaces the access token too: the old one is refused at once, although its
    // lifetime has not run out.
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["code"], 401);
    EXPECT_EQ(get(server, "/v1/member/profile", access2).body["code"], 0);

    // The rotated token used again: someone holds a copy, so the whole session ends.
    const Http reused = post(server, "/v1/auth/token/refresh", {{"refresh_token", a.refresh}});
    EXPECT_EQ(reused.status, 401);
    EXPECT_EQ(reused.body["code"], 401);
    // Reuse of the old refresh token also ends the newest pair, which was itself used correctly.
    // Both halves are checked, since a surviving refresh token could bring the session back.
    EXPECT_EQ(get(server, "/v1/member/profile", access2).body["code"], 401);
    EXPECT_EQ(post(server, "/v1/auth/token/refresh", {{"refresh_token", refresh2}}).status, 401);

    // The account outlives its ended session: the same phone signs in to the same user id. This
    // second session is then ended by logout, which must stop both of its tokens as well.
    const Account b = sign_in(server, kPhone);
    EXPECT_EQ(b.user_id, a.user_id);
    EXPECT_EQ(post(server, "/v1/auth/logout", Json::object(), b.access).body["code"], 0);
    EXPECT_EQ(get(server, "/v1/member/profile", b.access).body["code"], 401);
    EXPECT_EQ(post(server, "/v1/auth/token/refresh", {{"refresh_token", b.refresh}}).status, 401);

    // Nothing secret reaches the log.
    const std::string log = server.log_text();
    for (const std::string& secret :
         {a.access, a.refresh, access2, refresh2, b.access, std::string(kPhone)}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
    // Shows that the log does record requests; an empty log would pass the loop above without
    // proving anything.
    EXPECT_NE(log.find("/v1/auth/sms/login"), std::string::npos);
}

TEST(SignIn, CodeNeverAppearsInRepliesOrLogAndFilesArePrivate) {
    TestServer server;
    const Http sent = post(server, "/v1/auth/sms/send", {{"phone", kPhone}});
    const auto code = server.outbox_code(kPhone);
    // Must stop the test on failure, because the code is dereferenced from here on.
    ASSERT_TRUE(code);
    EXPECT_EQ(code->size(), 6u);
    EXPECT_EQ(sent.raw.find(*code), std::string::npos);
    EXPECT_EQ(server.log_text().find(*code), std::string::npos);
    EXPECT_EQ(mode_of(server.data_dir() / "sms-outbox.jsonl"), 0600);
    EXPECT_EQ(mode_of(server.data_dir() / "server.key"), 0600);
    EXPECT_EQ(mode_of(server.data_dir()), 0700);
    EXPECT_EQ(mode_of(server.data_dir() / "cloud.db"), 0600);
    // A phone that never asked for a code has none in the outbox, so the lookup above did not just
    // return whatever was there.
    EXPECT_FALSE(server.outbox_code("13900139000"));
}

// Refused codes get HTTP 400 with 40002, which keeps them apart from the 401 that the other tests
// see for an ended session.
TEST(SignIn, WrongExpiredAndReusedCodesNeverAnswer401) {
    TestServer server;
    struct Case {
        const char* name;
        // Receives the server as well as the real code, so that a case can change the server's
        // state before it returns what to send.
        std::function<std::string(TestServer&, const std::string& code)> code_to_send;
        int http;
        int code;
    };
    // The wrong guess is all zeros unless that happens to be the real code, in which case it is
    // all ones, so it can't match by chance.
    const std::vector<Case> cases = {
        {"wrong digits",
         [](TestServer&, const std::string& c) { return c == "000000" ? "111111" : "000000"; }, 400,
         40002},
        {"not digits", [](TestServer&, const std::string&) { return "abcdef"; }, 400, 40002},
        {"too short", [](TestServer&, const std::string& c) { return c.substr(0, 5); }, 400, 40002},
        {"expired",
         [](TestServer& s, const std::string& c) {
             // The clock moves after the code was issued and before the login is sent, so the
             // right digits arrive 301 seconds late.
             s.advance_clock(301);
             return c;
         },
         400, 40002},
    };
    // The cases share one server and one phone, so each round begins with a fresh code. If that
    // send were refused, the case would run against an older code, hence the assertion.
    for (const Case& c : cases) {
        ASSERT_EQ(post(server, "/v1/auth/sms/send", {{"phone", kPhone}}).body["code"], 0) << c.name;
        const std::string code = server.outbox_code(kPhone).value_or("");
        const Http login = post(server, "/v1/auth/sms/login",
                                {{"phone", kPhone},
                                 {"code", c.code_to_send(server, code)},
                                 {"device_uid", "web-x"},
                                 {"platform", "web"},
                                 {"device_name", "Web"}});
        EXPECT_EQ(login.status, c.http) << c.name;
        EXPECT_EQ(login.body["code"], c.code) << c.name;
        // One message serves all the cases, so the reply doesn't reveal whether the digits were
        // wrong, malformed or late.
        EXPECT_EQ(login.body["message"], "验证码错误或已过期") << c.name;
    }

    // A code works once.
    post(server, "/v1/auth/sms/send", {{"phone", kPhone}});
    const std::string code = server.outbox_code(kPhone).value_or("");
    const Json body = {{"phone", kPhone},
                       {"code", code},
                       {"device_uid", "web-x"},
                       {"platform", "web"},
                       {"device_name", "Web"}};
    // The first login uses the code up; the identical request after it is answered like a wrong
    // code.
    EXPECT_EQ(post(server, "/v1/auth/sms/login", body).body["code"], 0);
    EXPECT_EQ(post(server, "/v1/auth/sms/login", body).body["code"], 40002);
}

TEST(SignIn, AttemptLimitInvalidatesTheCode) {
    TestServer server;
    post(server, "/v1/auth/sms/send", {{"phone", kPhone}});
    const std::string code = server.outbox_code(kPhone).value_or("");
    const std::string wrong = code == "000000" ? "111111" : "000000";
    Json body = {{"phone", kPhone},
                 {"code", wrong},
                 {"device_uid", "web-x"},
                 {"platform", "web"},
                 {"device_name", "Web"}};
    // Five wrong guesses are each refused as ordinary mistakes, and together they spend the limit.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(post(server, "/v1/auth/sms/login", body).body["code"], 40002) << i;
    }
    // From here the right code is sent. It gets 429 first, which shows the limit is checked ahead
    // of a match, and then 40002, because the code is no longer valid at all.
    body["code"] = code;
    const Http blocked = post(server, "/v1/auth/sms/login", body);
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body["code"], 42901);
    EXPECT_EQ(post(server, "/v1/auth/sms/login", body).body["code"], 40002);
}

TEST(SignIn, ConcurrentGuessesShareTheAttemptLimit) {
    TestServer server;
    post(server, "/v1/auth/sms/send", {{"phone", kPhone}});
    const std::string code = server.outbox_code(kPhone).value_or("");
    const Json wrong = {{"phone", kPhone},
                        {"code", code == "000000" ? "111111" : "000000"},
                        {"device_uid", "web-x"},
                        {"platform", "web"},
                        {"device_name", "Web"}};
    // Far more guesses than the five allowed, so that many requests compete for the last attempts.
    constexpr int kGuesses = 300;
    std::atomic<bool> go{false};
    std::vector<std::thread> guesses;
    for (int i = 0; i < kGuesses; ++i) {
        guesses.emplace_back([&] {
            // The threads spin until all of them exist, so the requests overlap instead of
            // following the order in which the threads were started.
            while (!go) {
                std::this_thread::yield();
            }
            post(server, "/v1/auth/sms/login", wrong);
        });
    }
    go = true;
    for (auto& t : guesses) {
        t.join();
    }
    // Read from the database because the replies aren't examined here: 300 overlapping requests
    // must bring the count to exactly 5.
    EXPECT_EQ(counted_attempts(server, kPhone), 5) << "each attempt is one comparison";
    Json right = wrong;
    right["code"] = code;
    // Any refusal will do; what matters is that the right code no longer signs in once the guesses
    // have spent the limit.
    EXPECT_NE(post(server, "/v1/auth/sms/login", right).body["code"], 0);
}

TEST(SignIn, SendChecksPhoneAndPace) {
    TestServer server(Json{{"code_resend_seconds", 60}, {"code_sends_per_day", 2}});
    // In turn: a second digit of 2, ten digits, twelve digits, a letter at the end, a number in
    // place of a string, and null.
    for (const Json& phone : {Json("12800138000"), Json("1380013800"), Json("138001380001"),
                              Json("1380013800a"), Json(13800138000), Json(nullptr)}) {
        const Http r = post(server, "/v1/auth/sms/send", {{"phone", phone}});
        EXPECT_EQ(r.status, 400) << phone;
        EXPECT_EQ(r.body["code"], 40001) << phone;
        EXPECT_EQ(r.body["message"], "手机号格式不正确");
    }
    EXPECT_EQ(post(server, "/v1/auth/sms/send", {{"phone", kPhone}}).body["code"], 0);
    const Http again = post(server, "/v1/auth/sms/send", {{"phone", kPhone}});
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.body["code"], 42900);
    // One second past the 60-second pause. This send succeeds as the second of the day, so the
    // refused one before it was not counted against the two allowed.
    server.advance_clock(61);
    EXPECT_EQ(post(server, "/v1/auth/sms/send", {{"phone", kPhone}}).body["code"], 0);
    // The pause is over again, so this refusal comes from the daily limit of two, under the same
    // 42900 code.
    server.advance_clock(61);
    EXPECT_EQ(post(server, "/v1/auth/sms/send", {{"phone", kPhone}}).body["code"], 42900);
}

TEST(SignIn, LoginRejectsBadDeviceFields) {
    TestServer server;
    const std::vector<Json> patches = {
        {{"device_uid", "web x"}},         {{"device_uid", ""}},   {{"device_uid", 5}},
        {{"previous_device_uid", "../x"}}, {{"platform", "Win!"}}, {{"device_name", 3}},
    };
    for (const Json& patch : patches) {
        // A fresh code each round makes the patched field the only fault, so the expected 40000
        // can't be confused with the 40002 of a bad code.
        post(server, "/v1/auth/sms/send", {{"phone", kPhone}});
        Json body = {{"phone", kPhone},
                     {"code", server.outbox_code(kPhone).value_or("")},
                     {"device_uid", "web-x"},
                     {"platform", "web"},
                     {"device_name", "Web"}};
        // Overwrites the field of the same name, or adds previous_device_uid, which the valid body
        // lacks.
        body.update(patch);
        const Http r = post(server, "/v1/auth/sms/login", body);
        EXPECT_EQ(r.status, 400) << patch;
        EXPECT_EQ(r.body["code"], 40000) << patch;
    }
}

TEST(SignIn, RefreshRefusesJunkWithHttp401) {
    TestServer server;
    // A missing, empty, unknown or wrongly typed token gets the same answer, so a client needs
    // only one way to handle it.
    for (const Json& body : {Json::object(), Json{{"refresh_token", ""}},
                             Json{{"refresh_token", "rt_nothing"}}, Json{{"refresh_token", 7}}}) {
        const Http r = post(server, "/v1/auth/token/refresh", body);
        EXPECT_EQ(r.status, 401) << body;
        EXPECT_EQ(r.body["code"], 401) << body;
    }
}

TEST(SignIn, AccessTokenExpiresAfterItsLifetime) {
    TestServer server(Json{{"access_ttl_seconds", 60}});
    const Account a = sign_in(server, kPhone);
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["code"], 0);
    server.advance_clock(61);
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["code"], 401);
    // The refresh token outlives the access token, and the new access token's lifetime counts from
    // the advanced clock, so it works right away.
    const Http r = post(server, "/v1/auth/token/refresh", {{"refresh_token", a.refresh}});
    ASSERT_EQ(r.body["code"], 0);
    EXPECT_EQ(get(server, "/v1/member/profile", r.body["data"]["access_token"]).body["code"], 0);
}

TEST(SignIn, QrCodeSignInIsRefusedClearly) {
    TestServer server;
    for (const char* path : {"/v1/auth/qrcode/create", "/v1/auth/qrcode/confirm"}) {
        const Http r = post(server, path, {{"device_uid", "web-x"}});
        EXPECT_EQ(r.status, 501) << path;
        EXPECT_EQ(r.body["code"], 50100) << path;
        EXPECT_EQ(r.body["message"], "暂不支持扫码登录");
    }
}

TEST(Account, DeletionIsWithdrawnBySignInWithinSevenDaysAndPurgedAfter) {
    TestServer server;
    const Account a = sign_in(server, kPhone);
    // Asking for deletion ends the session at once, both tokens included, while the account itself
    // remains for seven days.
    EXPECT_EQ(del(server, "/v1/auth/account", a.access).body["code"], 0);
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["code"], 401);
    EXPECT_EQ(post(server, "/v1/auth/token/refresh", {{"refresh_token", a.refresh}}).status, 401);

    server.advance_clock(6 * 24 * 3600);
    const Account back = sign_in(server, kPhone);
    EXPECT_EQ(back.user_id, a.user_id);
    EXPECT_EQ(back.login_reply["cancelled_delete"], true);
    EXPECT_EQ(get(server, "/v1/member/profile", back.access).body["code"], 0);

    EXPECT_EQ(del(server, "/v1/auth/account", back.access).body["code"], 0);
    // One second past seven days, counted from the second request, since the first was withdrawn
    // by signing in. The phone then gets a new user id and nothing is left to cancel.
    server.advance_clock(7 * 24 * 3600 + 1);
    const Account fresh = sign_in(server, kPhone);
    EXPECT_NE(fresh.user_id, a.user_id);
    EXPECT_EQ(fresh.login_reply["cancelled_delete"], false);
}

// Reads the files as raw bytes instead of querying the database, so text left behind in freed
// pages or side files is found as well.
std::string all_data_bytes(const TestServer& server) {
    std::string bytes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server.data_dir())) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), {});
        }
    }
    return bytes;
}

TEST(Account, APurgedAccountLeavesNoCopyInTheDataFolder) {
    TestServer server;
    const std::string phone = "13800138055";
    const std::string marker = "PURGE-MARKER-5e1f0c";
    const Account a = sign_in(server, phone);
    Json ops = Json::array();
    // Each script holds 519 characters of content, about 26 kB in all, so the marker is spread
    // over many places in storage.
    for (int i = 0; i < 50; ++i) {
        ops.push_back(
            {{"op_id", "op" + std::to_string(i)},
             {"entity_type", "script"},
             {"entity_id", "s" + std::to_string(i)},
             {"op_type", "create"},
             {"payload", {{"title", marker}, {"content", marker + std::string(500, 'c')}}},
             {"base_version", nullptr}});
    }
    ASSERT_EQ(post(server, "/v1/sync/push", {{"ops", ops}}, a.access).body["code"], 0);
    put(server, "/v1/member/profile", {{"nickname", marker.substr(0, 12)}}, a.access);
    // Another account's sign-in keeps its code in the outbox.
    post(server, "/v1/auth/sms/send", {{"phone", "13800138056"}});
    // Proves the marker can be found as plain bytes before the purge; without this, its absence
    // later would mean nothing.
    ASSERT_NE(all_data_bytes(server).find(marker), std::string::npos);

    EXPECT_EQ(del(server, "/v1/auth/account", a.access).body["code"], 0);
    server.advance_clock(7 * 24 * 3600 + 1);
    // The sweep at start purges the account.
    server.restart([] {});
    // Kept outside the lambda so that the checks below examine the last bytes read. Polling allows
    // for a purge that finishes only after the restarted server is up.
    std::string bytes;
    eventually(
        [&] {
            bytes = all_data_bytes(server);
            return bytes.find(marker) == std::string::npos &&
                   bytes.find(phone) == std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    EXPECT_EQ(bytes.find(marker), std::string::npos);
    // The nickname holds only the first twelve characters, PURGE-MARKER, so the search for the
    // whole marker would miss it.
    EXPECT_EQ(bytes.find(marker.substr(0, 12)), std::string::npos);
    EXPECT_EQ(bytes.find(phone), std::string::npos);
    EXPECT_NE(bytes.find("13800138056"), std::string::npos) << "other phones' codes stay";
}

} // namespace
} // namespace cloud_test
