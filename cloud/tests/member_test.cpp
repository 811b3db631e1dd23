/*
 * Exercises an account's profile, branding, images, device list and crash reports over HTTP. Each
 * test starts its own TestServer, signs in to get an Account and passes that account's access
 * token with the requests that need one. The rule tests walk a table of inputs and expected
 * replies; the others carry ids and addresses from one reply into the next request, so the order
 * of their steps matters. The crash report tests also move the server's clock and count rows
 * straight from its database file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "images.h"
#include "test_server.h"

namespace cloud_test {
namespace {

TEST(Profile, NicknameRules) {
    TestServer server;
    const Account a = sign_in(server, "13800138001");
    // A null `stored` marks a nickname that must be refused; otherwise it is the text expected
    // back. The nickname is a Json so that a wrong type, such as the number 42, goes through the
    // same loop.
    struct Case {
        Json nickname;
        int code;
        const char* stored;
    };
    // The limit counts characters, not bytes: the last name has 20 Chinese characters, 60 bytes in
    // UTF-8, and is accepted, while 21 ASCII digits are refused. Outer spaces are trimmed, so an
    // all-blank name fails like an empty one.
    const std::vector<Case> cases = {
        {"", 40010, nullptr},
        {"   ", 40010, nullptr},
        {"123456789012345678901", 40010, nullptr},
        {42, 40010, nullptr},
        {"  阿杰  ", 0, "阿杰"},
        {"一二三四五六七八九十一二三四五六七八九十", 0, "一二三四五六七八九十一二三四五六七八九十"},
    };
    for (const Case& c : cases) {
        const Http r = put(server, "/v1/member/profile", {{"nickname", c.nickname}}, a.access);
        EXPECT_EQ(r.body["code"], c.code) << c.nickname;
        if (c.stored) {
            EXPECT_EQ(r.body["data"]["nickname"], c.stored);
            EXPECT_EQ(r.body["data"]["phone_masked"], "138****8001");
        } else {
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(r.body["message"], "昵称需 1-20 个字");
        }
    }
}

TEST(Profile, BrandingRules) {
    TestServer server;
    const Account a = sign_in(server, "13800138001");
    const Http empty = get(server, "/v1/member/branding", a.access);
    // An account that has saved no branding gets empty strings, not nulls or an error.
    EXPECT_EQ(empty.body["data"], (Json{{"name", ""}, {"logo_url", ""}, {"tagline_en", ""}}));
    struct Case {
        Json body;
        const char* message;
    };
    // A text over its limit gets a message naming that limit, whereas a wrong JSON type gets the
    // general parameter message.
    const std::vector<Case> cases = {
        {{{"name", std::string(21, 'a')}, {"tagline_en", ""}}, "软件名称最多 20 字"},
        {{{"name", "婚礼主持"}, {"tagline_en", std::string(41, 'x')}}, "英文标语最多 40 字"},
        {{{"name", 5}, {"tagline_en", ""}}, "请求参数不合法"},
        {{{"name", "a"}, {"tagline_en", ""}, {"logo_clear", "yes"}}, "请求参数不合法"},
    };
    for (const Case& c : cases) {
        const Http r = put(server, "/v1/member/branding", c.body, a.access);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(r.body["message"], c.message) << c.body;
    }
    // Both limits are inclusive: exactly 20 and 40 characters are accepted where 21 and 41 were
    // refused.
    const Http saved = put(server, "/v1/member/branding",
                           {{"name", "一二三四五六七八九十一二三四五六七八九十"},
                            {"tagline_en", std::string(40, 'x')},
                            {"logo_clear", false}},
                           a.access);
    EXPECT_EQ(saved.body["code"], 0);
    EXPECT_EQ(get(server, "/v1/member/branding", a.access).body["data"]["tagline_en"],
              std::string(40, 'x'));
    // An empty name is valid here, unlike an empty nickname, and `logo_clear` may be left out.
    const Http cleared =
        put(server, "/v1/member/branding", {{"name", ""}, {"tagline_en", ""}}, a.access);
    EXPECT_EQ(cleared.body["data"]["name"], "");
}

TEST(Images, TypeAndSizeChecksForAvatarAndLogo) {
    TestServer server;
    const Account a = sign_in(server, "13800138001");
    struct Case {
        std::string bytes;
        int http;
        bool avatar_message; // 413 texts differ per endpoint
        const char* message;
    };
    // 2097152 is 2 * 1024 * 1024, so exactly 2 MiB passes and one byte more gets 413. An empty
    // body is answered as an unsupported type, 415.
    const std::vector<Case> cases = {
        {image_bytes("jpeg"), 200, false, "ok"},
        {image_bytes("png"), 200, false, "ok"},
        {image_bytes("webp"), 200, false, "ok"},
        {image_bytes("jpeg", 2097152), 200, false, "ok"},
        {image_bytes("gif"), 415, false, "仅支持 JPG/PNG/WebP 格式"},
        {image_bytes("svg"), 415, false, "仅支持 JPG/PNG/WebP 格式"},
        {"", 415, false, "仅支持 JPG/PNG/WebP 格式"},
        {image_bytes("png", 2097153), 413, true, nullptr},
    };
    for (const char* path : {"/v1/member/avatar", "/v1/member/brand-logo"}) {
        const bool is_avatar = std::string(path) == "/v1/member/avatar";
        for (const Case& c : cases) {
            const Http r = upload(server, "PUT", path, c.bytes, a.access);
            EXPECT_EQ(r.status, c.http) << path << " " << c.bytes.size();
            // A null message stands for the size error, whose text depends on the endpoint.
            const std::string message =
                c.message ? c.message : (is_avatar ? "头像不能超过 2MB" : "Logo 不能超过 2MB");
            EXPECT_EQ(r.body["message"], message) << path << " " << c.bytes.size();
        }
    }
}

TEST(Images, StoredUnderRandomNamesAndServedSafely) {
    TestServer server;
    const Account a = sign_in(server, "13800138001");
    const Http first = upload(server, "PUT", "/v1/member/avatar", image_bytes("png"), a.access);
    const std::string url1 = first.body["data"]["avatar_url"];
    // Fatal on failure, because the address is used as a request path below.
    ASSERT_TRUE(url1.starts_with("/v1/media/")) << url1;
    EXPECT_TRUE(url1.ends_with(".png"));
    // Media is fetched without an access token, so the address alone is enough to read the image.
    const Http media = get(server, url1);
    EXPECT_EQ(media.status, 200);
    EXPECT_EQ(media.raw, image_bytes("png"));
    EXPECT_EQ(media.header("Content-Type"), "image/png");
    EXPECT_EQ(media.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(media.header("Content-Security-Policy"), "default-src 'none'");

    const Http second = upload(server, "PUT", "/v1/member/avatar", image_bytes("jpeg"), a.access);
    const std::string url2 = second.body["data"]["avatar_url"];
    // A replacement gets a new address and the old one stops working, so a cached copy of the
    // first image cannot be mistaken for the second.
    EXPECT_NE(url1, url2);
    EXPECT_EQ(get(server, url1).status, 404);
    EXPECT_EQ(get(server, url2).header("Content-Type"), "image/jpeg");
    EXPECT_EQ(get(server, "/v1/member/profile", a.access).body["data"]["avatar_url"], url2);

    const Http logo = upload(server, "PUT", "/v1/member/brand-logo", image_bytes("webp"), a.access);
    const std::string logo_url = logo.body["data"]["logo_url"];
    EXPECT_EQ(get(server, logo_url).header("Content-Type"), "image/webp");
    // Clearing the logo must remove the stored image as well as empty the field, hence the 404 on
    // the old address.
    const Http cleared = put(server, "/v1/member/branding",
                             {{"name", "x"}, {"tagline_en", ""}, {"logo_clear", true}}, a.access);
    EXPECT_EQ(cleared.body["data"]["logo_url"], "");
    EXPECT_EQ(get(server, logo_url).status, 404);

    // Only stored images may be reached through the media path: an encoded `../`, the names of
    // other files and an extension that uploads do not accept all give 404.
    for (const char* bad : {"/v1/media/..%2Fserver.key", "/v1/media/server.key",
                            "/v1/media/abc.svg", "/v1/media/cloud.db"}) {
        EXPECT_EQ(get(server, bad).status, 404) << bad;
    }
}

TEST(Devices, ListMarksCurrentAndRemovalSignsTheOtherDeviceOut) {
    TestServer server;
    // One phone number with two device ids makes two devices of the same account.
    const Account laptop = sign_in(server, "13800138001", "hw-win-AAAA");
    const Account browser = sign_in(server, "13800138001", "web-bbbb");
    const Http list = get(server, "/v1/devices", laptop.access);
    ASSERT_EQ(list.body["data"].size(), 2u);
    std::string other_id;
    for (const Json& d : list.body["data"]) {
        EXPECT_EQ(d["device_name"], "Linux x86_64");
        EXPECT_EQ(d["platform"], "web");
        EXPECT_GT(d["last_active_at"].get<std::int64_t>(), 0);
        if (!d["is_current"].get<bool>()) {
            other_id = d["id"];
        }
    }
    // An empty id would turn the removal below into a request for a different path.
    ASSERT_FALSE(other_id.empty());
    EXPECT_EQ(std::count_if(list.body["data"].begin(), list.body["data"].end(),
                            [](const Json& d) { return d["is_current"].get<bool>(); }),
              1);

    // "Current" depends on who asks: the row the laptop saw as the other device must be the
    // browser's own.
    const Http current = get(server, "/v1/devices", browser.access);
    std::string current_id;
    for (const Json& d : current.body["data"]) {
        if (d["is_current"].get<bool>()) {
            current_id = d["id"];
        }
    }
    EXPECT_EQ(current_id, other_id);
    // A device cannot remove itself through this endpoint, which answers 409; an id that is not in
    // the list gives 404.
    EXPECT_EQ(del(server, "/v1/devices/" + current_id, browser.access).status, 409);
    EXPECT_EQ(del(server, "/v1/devices/d_unknown", laptop.access).status, 404);

    // Removal takes effect at once: the browser's access token is refused although it has not run
    // out, and its refresh token cannot obtain a new one.
    EXPECT_EQ(del(server, "/v1/devices/" + other_id, laptop.access).body["code"], 0);
    EXPECT_EQ(get(server, "/v1/member/profile", browser.access).body["code"], 401);
    EXPECT_EQ(post(server, "/v1/auth/token/refresh", {{"refresh_token", browser.refresh}}).status,
              401);
    EXPECT_EQ(get(server, "/v1/devices", laptop.access).body["data"].size(), 1u);
}

TEST(Devices, PreviousBrowserIdBecomesTheHardwareIdInsteadOfADuplicate) {
    TestServer server;
    const Account web = sign_in(server, "13800138001", "web-abc123");
    // Naming the earlier browser id at sign-in lets the server rename that device's row, so the
    // list holds one device instead of two.
    const Account hw =
        sign_in(server, "13800138001", "hw-win-0F0F", {{"previous_device_uid", "web-abc123"}});
    const Http list = get(server, "/v1/devices", hw.access);
    ASSERT_EQ(list.body["data"].size(), 1u);
    EXPECT_TRUE(list.body["data"][0]["is_current"].get<bool>());
    // The earlier session of that device still belongs to the same row.
    EXPECT_EQ(get(server, "/v1/member/profile", web.access).body["code"], 0);
}

TEST(Logs, CrashReportIsCheckedAndStored) {
    TestServer server;
    const Account a = sign_in(server, "13800138001");
    const Json good = {{"items", {{{"t", 1767000000000}, {"m", "boom"}}}},
                       {"app_version", "0.2.22"},
                       {"platform", "win"},
                       {"ua", "test"}};
    EXPECT_EQ(post(server, "/v1/logs/crash", good, a.access).body["code"], 0);
    EXPECT_EQ(post(server, "/v1/logs/crash", good).body["code"], 401);
    // Each body has one field of the wrong type: `items` as a string, `t` as a string, then
    // `app_version` as a number.
    for (const Json& bad : {Json{{"items", "x"}}, Json{{"items", {{{"t", "x"}, {"m", "y"}}}}},
                            Json{{"items", Json::array()}, {"app_version", 3}}}) {
        EXPECT_EQ(post(server, "/v1/logs/crash", bad, a.access).status, 400) << bad;
    }
}

// Counts the reports of all accounts by reading the database directly. The result stays -1 if the
// file cannot be opened or the query fails, so an error cannot pass for an empty table.
std::int64_t stored_crash_reports(const TestServer& server) {
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2((server.data_dir() / "cloud.db").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM crash_reports", -1, &stmt, nullptr);
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            count = sqlite3_column_int64(stmt, 0);
        }
        // Both cleanup calls accept null, and a failed open can still leave a handle that has to
        // be closed.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

TEST(Logs, CrashReportsHaveAnHourlyBudgetAndABoundedStore) {
    // Sessions outlive the hours the test moves the clock through.
    TestServer server(Json{{"access_ttl_seconds", 30 * 24 * 3600}});
    const Account a = sign_in(server, "13800138002");
    const Account b = sign_in(server, "13800138003");
    // Ten items is the most one report may hold; the eleven sent at the end are refused.
    Json items = Json::array();
    for (int i = 0; i < 10; ++i) {
        items.push_back({{"t", 1767000000000 + i}, {"m", std::string(300, 'm')}});
    }
    const Json report = {
        {"items", items}, {"app_version", "0.2.22"}, {"platform", "win"}, {"ua", "test"}};
    // Twenty reports use up the hour's budget, so the next one must get 429.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(post(server, "/v1/logs/crash", report, a.access).body["code"], 0) << i;
    }
    const Http surplus = post(server, "/v1/logs/crash", report, a.access);
    EXPECT_EQ(surplus.status, 429);
    EXPECT_EQ(surplus.body["code"], 42903);
    EXPECT_EQ(surplus.body["message"], "崩溃日志上传过于频繁，请稍后再试");
    EXPECT_EQ(post(server, "/v1/logs/crash", report, b.access).body["code"], 0)
        << "the budget is each account's own";

    // Hour after hour the account sends its budget; only its newest hundred stay.
    for (int hour = 1; hour <= 5; ++hour) {
        // A full hour renews the budget. Five rounds move the clock by 18000 seconds, far less
        // than the 2592000 seconds an access token lasts here.
        server.advance_clock(3600);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(post(server, "/v1/logs/crash", report, a.access).body["code"], 0)
                << hour << " " << i;
        }
    }
    // The first account had 20 + 5 * 20 = 120 reports accepted and keeps 100; the second account's
    // single report is untouched by that trimming.
    EXPECT_EQ(stored_crash_reports(server), 100 + 1);

    // Sent by the second account, which has budget left, so the refusal comes from the item count
    // and not from the hourly limit.
    Json eleven = report;
    eleven["items"].push_back({{"t", 1}, {"m", "x"}});
    EXPECT_EQ(post(server, "/v1/logs/crash", eleven, b.access).status, 400);
}

} // namespace
} // namespace cloud_test
