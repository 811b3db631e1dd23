/*
 * Builds streaming links that expire and checks them on return. Both directions compute the same
 * HMAC over user, file and expiry, so changing one of these makes the signature fail.
 */
#include "stream_signature.h"

#include <charconv>

#include "crypto.h"

namespace cloud {

namespace {

// The user id is signed but does not appear in the URL, so the checking side must supply it from
// elsewhere.
std::string signature(const ServerKey& key, std::int64_t user_id, const std::string& file_id,
                      std::int64_t expires_at_s) {
    return base64url(hmac_sha256(key.derive("stream"), std::to_string(user_id) + "|" + file_id +
                                                           "|" + std::to_string(expires_at_s)));
}

} // namespace

std::string stream_url(const ServerKey& key, std::int64_t user_id, const std::string& file_id,
                       std::int64_t expires_at_s) {
    return "/v1/files/stream/" + file_id + "?exp=" + std::to_string(expires_at_s) +
           "&sig=" + signature(key, user_id, file_id, expires_at_s);
}

bool stream_signature_valid(const ServerKey& key, std::int64_t user_id, const std::string& file_id,
                            const std::string& expires_text, const std::string& sig,
                            std::int64_t now_s) {
    std::int64_t expires = 0;
    const auto [end, ec] =
        std::from_chars(expires_text.data(), expires_text.data() + expires_text.size(), expires);
    // The whole text must be a number: "17x" stops at the x and is refused. A link whose expiry
    // equals now_s has already expired.
    if (expires_text.empty() || ec != std::errc() ||
        end != expires_text.data() + expires_text.size() || expires <= now_s) {
        return false;
    }
    return constant_time_equal(sig, signature(key, user_id, file_id, expires));
}

} // namespace cloud
