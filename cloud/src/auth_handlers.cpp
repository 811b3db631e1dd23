/*
 * Handles sign-in by phone code, token renewal, logout and deletion requests. send_code stores a
 * salted hash of a fresh code and hands the code itself to the outbox; login checks and uses up
 * that code, finds or creates the account, and then records the device and opens a session. A
 * deletion request only marks the account: a login within the cooling-off period cancels it, and a
 * later one purges the account and starts a new one. Both code routes check disk room before they
 * write.
 */
#include <algorithm>
#include <ctime>

#include "account_lifecycle.h"
#include "crypto.h"
#include "handlers.h"
#include "json_body.h"
#include "profile_view.h"
#include "storage_full.h"
#include "text_rules.h"
#include "tokens.h"

namespace cloud {

namespace {

constexpr const char* kWrongCode = "验证码错误或已过期";

// The daily send count follows UTC days, so for a user at UTC+8 it starts again at 08:00 local
// time. gmtime_r fills the caller's struct, which keeps concurrent requests from sharing a buffer.
std::string utc_day(std::int64_t now_ms) {
    const std::time_t t = static_cast<std::time_t>(now_ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    return day;
}

// The salt goes before the code, and send_code and consume_code both rely on this order. A new
// salt for each code makes equal codes hash differently.
std::string code_hash(const std::string& salt, const std::string& code) {
    return to_hex(sha256(salt + code));
}

bool is_six_digits(const std::string& code) {
    return code.size() == 6 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The room kept for a full disk serves only accounts that exist: codes and sign-ups for new
// numbers would use it up.
std::optional<Reply> room_for_sign_in(AppContext& app, const std::string& phone) {
    // Existing accounts go on whatever the state of the disk, while an unknown number needs
    // ordinary room and is otherwise refused.
    if (app.storage.user_by_phone(phone)) {
        app.space.before_essential_write();
        return std::nullopt;
    }
    if (!app.space.before_write()) {
        return storage_full("the space kept for sign-in serves only existing accounts");
    }
    return std::nullopt;
}

Reply send_code(AppContext& app, const httplib::Request& req) {
    const auto body = parse_object_body(req.body);
    const auto phone = body ? text_member(*body, "phone") : std::nullopt;
    if (!phone || !is_valid_phone(*phone)) {
        return bad_request("手机号格式不正确", 40001);
    }
    if (auto full = room_for_sign_in(app, *phone)) {
        return *full;
    }
    const std::int64_t now = app.clock.now_ms();
    const std::string day = utc_day(now);
    const auto previous = app.storage.sms_code(*phone);
    // A count from another day is ignored: four sends yesterday count as 0 today, and the record
    // saved below then says 1.
    const int sent_today = previous && previous->day == day ? previous->sends_today : 0;
    // Two separate limits share one reply: the wait since the last send, and the number of sends
    // today.
    if ((previous && now - previous->sent_at_ms < app.settings.code_resend_s * 1000) ||
        sent_today >= app.settings.code_sends_per_day) {
        return Reply::fail(429, 42900, "发送过于频繁，请稍后再试");
    }
    const std::string code = random_digits(6);
    const std::string salt = to_hex(random_bytes(16));
    const std::int64_t expires = now + app.settings.code_ttl_s * 1000;
    // Saved before delivery, so a code that reaches the user can already be checked. If delivery
    // fails the record is deleted, and the resend wait does not hold up another try.
    app.storage.save_sms_code(
        SmsCode{*phone, code_hash(salt, code), salt, expires, 0, now, sent_today + 1, day});
    std::string error;
    if (!app.outbox.deliver(*phone, code, expires, error)) {
        app.storage.delete_sms_code(*phone);
        return Reply::fail(500, 50000, "验证码发送失败，请稍后重试");
    }
    return Reply::ok();
}

// Checks the code and uses it up. nullopt means the code was right.
std::optional<Reply> consume_code(AppContext& app, const std::string& phone,
                                  const std::string& code) {
    // The attempt is counted before the code is compared, so a wrong guess has already used one
    // up.
    const std::int64_t now = app.clock.now_ms();
    const auto attempt = app.storage.count_code_attempt(phone, now, app.settings.code_attempts);
    if (!attempt) {
        const auto stored = app.storage.sms_code(phone);
        // No attempt was granted, and the stored record tells why. A code that is still live must
        // have run out of attempts, so it is deleted and the user is told to request a new one; an
        // absent, emptied or expired code gets the same reply as a wrong one.
        if (stored && !stored->code_hash.empty() && stored->expires_at_ms > now) {
            // A live code whose attempts are used up.
            app.storage.delete_sms_code(phone);
            return Reply::fail(429, 42901, "尝试次数过多，请重新获取验证码");
        }
        return bad_request(kWrongCode, 40002);
    }
    const auto& [stored_hash, salt] = *attempt;
    // The order matters: use_sms_code runs only after the hash has matched, so a wrong guess does
    // not use up the code. If it returns false, the login is refused although the digits were
    // right. The constant-time comparison keeps its duration from showing how much of the hash
    // matched.
    if (!is_six_digits(code) || !constant_time_equal(code_hash(salt, code), stored_hash) ||
        !app.storage.use_sms_code(phone, stored_hash)) {
        return bad_request(kWrongCode, 40002);
    }
    return std::nullopt;
}

struct LoginInput {
    std::string phone;
    std::string code;
    DeviceLogin device;
};

// Fills error exactly when it returns nullopt. A missing code gets the wrong-code reply, while bad
// device fields get the general one.
std::optional<LoginInput> read_login(const std::string& raw, Reply& error) {
    const auto body = parse_object_body(raw);
    if (!body) {
        error = bad_request();
        return std::nullopt;
    }
    const auto phone = text_member(*body, "phone");
    const auto code = text_member(*body, "code");
    const auto uid = text_member(*body, "device_uid");
    const auto platform = text_member(*body, "platform", "web");
    const auto name = text_member(*body, "device_name");
    const auto previous = text_member(*body, "previous_device_uid");
    if (!phone || !is_valid_phone(*phone)) {
        error = bad_request("手机号格式不正确", 40001);
        return std::nullopt;
    }
    if (!code) {
        error = bad_request(kWrongCode, 40002);
        return std::nullopt;
    }
    if (!uid || !is_safe_id(*uid, 128) || !platform || !is_safe_id(*platform, 16) || !name ||
        !is_valid_utf8(*name) || !previous || (!previous->empty() && !is_safe_id(*previous, 128))) {
        error = bad_request();
        return std::nullopt;
    }
    // A long device name is shortened rather than refused, since it should not block a sign-in.
    std::string device_name = utf8_prefix(trim(*name), 64);
    return LoginInput{*phone, *code, DeviceLogin{*uid, device_name, *platform, *previous}};
}

Reply login(AppContext& app, const httplib::Request& req) {
    Reply error;
    const auto input = read_login(req.body, error);
    if (!input) {
        return error;
    }
    if (auto full = room_for_sign_in(app, input->phone)) {
        return *full;
    }
    // Everything below changes the account, so it must stay behind this check.
    if (auto refused = consume_code(app, input->phone, input->code)) {
        return *refused;
    }
    const std::int64_t now = app.clock.now_ms();
    auto user = app.storage.user_by_phone(input->phone);
    bool cancelled_delete = false;
    if (user && user->delete_requested_at_ms) {
        // The sweep may not have reached this account yet, so the deadline is applied here too,
        // and reaching it exactly counts as past. Resetting user sends the flow into the sign-up
        // branch, which gives the same phone a new, empty account.
        if (now - *user->delete_requested_at_ms >= app.settings.delete_cooling_off_s * 1000) {
            purge_account(app, user->id);
            user.reset();
        } else {
            app.storage.set_delete_requested(user->id, std::nullopt);
            cancelled_delete = true;
        }
    }
    if (!user) {
        // The default nickname ends in the phone's last four digits, such as 用户1234. The
        // subtraction relies on read_login having validated the phone.
        const std::string nickname = "用户" + input->phone.substr(input->phone.size() - 4);
        const std::int64_t id = app.storage.create_user(
            input->phone, nickname, app.settings.quota_bytes, now, default_categories(now));
        user = app.storage.user(id);
    } else {
        // Read again so that the profile in the reply reflects a deletion request cancelled just
        // above.
        user = app.storage.user(user->id);
    }
    // The device comes first because the session refers to its id. The storage receives the token
    // hashes, and the tokens themselves go out in the reply.
    const std::string device_id = app.storage.upsert_device(user->id, input->device, now);
    const IssuedTokens tokens = issue_tokens(app.settings, now);
    app.storage.create_session(user->id, device_id, tokens.hashes, now);
    return Reply::ok(Json{{"user_id", user->id},
                          {"access_token", tokens.access_token},
                          {"refresh_token", tokens.refresh_token},
                          {"profile", profile_json(*user)},
                          {"cancelled_delete", cancelled_delete}});
}

Reply refresh(AppContext& app, const httplib::Request& req) {
    const auto body = parse_object_body(req.body);
    const auto token = body ? text_member(*body, "refresh_token") : std::nullopt;
    // An absurdly long token is turned away before any hashing or lookup.
    if (!token || token->empty() || token->size() > 200) {
        return session_expired();
    }
    const std::int64_t now = app.clock.now_ms();
    // The new pair is made first so that one storage call can swap the old hash for the new ones.
    // Any outcome but Rotated discards the pair and gives the same reply, whatever the reason.
    const IssuedTokens next = issue_tokens(app.settings, now);
    if (app.storage.rotate_refresh(token_hash(*token), next.hashes, now) !=
        RefreshOutcome::Rotated) {
        return session_expired();
    }
    return Reply::ok(
        Json{{"access_token", next.access_token}, {"refresh_token", next.refresh_token}});
}

} // namespace

void add_auth_routes(Router& router, AppContext& app) {
    router.open(
        Method::Post, "/v1/auth/sms/send",
        [&app](const httplib::Request& req, httplib::Response&) { return send_code(app, req); });
    router.open(
        Method::Post, "/v1/auth/sms/login",
        [&app](const httplib::Request& req, httplib::Response&) { return login(app, req); });
    router.open(Method::Post, "/v1/auth/token/refresh",
                [&app](const httplib::Request& req, httplib::Response&) {
                    // Renewal belongs to an existing session, so it may use the kept room.
                    app.space.before_essential_write();
                    return refresh(app, req);
                });
    // Ends only the session that made the request; the account's other sessions stay signed in.
    router.signed_in(Method::Post, "/v1/auth/logout",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         app.storage.revoke_session(s.session_id, app.clock.now_ms());
                         return Reply::ok();
                     });
    // Erases nothing yet: it records the time and ends every session of the account. The data goes
    // with a later sweep or a login after the cooling-off period.
    router.signed_in(Method::Delete, "/v1/auth/account",
                     [&app](const httplib::Request&, httplib::Response&, const SessionAuth& s) {
                         const std::int64_t now = app.clock.now_ms();
                         app.storage.set_delete_requested(s.user_id, now);
                         app.storage.revoke_user_sessions(s.user_id, now);
                         return Reply::ok();
                     });
    router.open(Method::Post, R"(/v1/auth/qrcode/[^/]+)",
                [](const httplib::Request&, httplib::Response&) {
                    return Reply::fail(501, 50100, "暂不支持扫码登录");
                });
}

} // namespace cloud
