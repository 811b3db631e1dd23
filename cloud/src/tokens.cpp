/*
 * Issues access and refresh tokens and turns an Authorization header back into a session. Both
 * directions go through `token_hash`, applied to the whole token with its "at_" or "rt_" prefix,
 * so a change to the hash or the prefix handling ends the match with stored sessions.
 */
#include "tokens.h"

#include "crypto.h"

namespace cloud {

namespace {

constexpr std::int64_t kTouchIntervalMs = 60'000;

} // namespace

IssuedTokens issue_tokens(const Settings& settings, std::int64_t now_ms) {
    IssuedTokens t;
    t.access_token = "at_" + base64url(random_bytes(32));
    t.refresh_token = "rt_" + base64url(random_bytes(32));
    // Lifetimes are in seconds and the clock in milliseconds, hence the factor of 1000.
    t.hashes = TokenHashes{token_hash(t.access_token), now_ms + settings.access_ttl_s * 1000,
                           token_hash(t.refresh_token), now_ms + settings.refresh_ttl_s * 1000};
    return t;
}

std::string token_hash(const std::string& token) {
    return to_hex(sha256(token));
}

std::optional<SessionAuth> authenticate(AppContext& app, const std::string& authorization) {
    constexpr std::string_view kPrefix = "Bearer ";
    if (!authorization.starts_with(kPrefix) || authorization.size() > 200) {
        return std::nullopt;
    }
    const std::int64_t now = app.clock.now_ms();
    auto session =
        app.storage.session_by_access(token_hash(authorization.substr(kPrefix.size())), now);
    // Limits last-seen writes: a device active 59,999 ms ago is left alone, one at 60,000 ms is
    // touched.
    if (session && now - session->device_last_active_ms >= kTouchIntervalMs) {
        try {
            app.storage.touch_device(session->device_id, now);
        } catch (const StorageFull&) {
            // The last-seen time can wait for space; the request itself may only read.
        }
    }
    return session;
}

} // namespace cloud
