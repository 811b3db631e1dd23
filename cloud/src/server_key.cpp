/*
 * Loads the installation's secret from its file, or makes and stores one on first use, and derives
 * purpose-specific keys from it with HMAC-SHA256.
 */
#include "server_key.h"

#include "crypto.h"
#include "private_files.h"

namespace cloud {

namespace {

constexpr std::size_t kKeyBytes = 32;

} // namespace

std::optional<ServerKey> ServerKey::load_or_create(const std::filesystem::path& file,
                                                   std::string& error) {
    if (auto existing = read_whole_file(file)) {
        // A wrong size is an error, not a reason to make a new key: replacing it would invalidate
        // everything derived from the old one.
        if (existing->size() != kKeyBytes) {
            error = "server key file " + file.string() + " is damaged";
            return std::nullopt;
        }
        return ServerKey(*existing);
    }
    std::string secret = random_bytes(kKeyBytes);
    if (!write_private_file(file, secret, error)) {
        return std::nullopt;
    }
    return ServerKey(std::move(secret));
}

std::string ServerKey::derive(const std::string& purpose) const {
    return hmac_sha256(secret_, "lumaro-cloud/" + purpose);
}

} // namespace cloud
