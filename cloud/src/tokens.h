#pragma once

#include <optional>
#include <string>

#include "app_context.h"

namespace cloud {

struct IssuedTokens {
    std::string access_token;
    std::string refresh_token;
    TokenHashes hashes;
};

// Fresh random tokens; only their hashes are ever stored.
IssuedTokens issue_tokens(const Settings& settings, std::int64_t now_ms);
std::string token_hash(const std::string& token);
// The session behind "Authorization: Bearer …", or nullopt.
std::optional<SessionAuth> authenticate(AppContext& app, const std::string& authorization);

} // namespace cloud
