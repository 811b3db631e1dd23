#pragma once

#include <optional>
#include <string>

#include "reply.h"
#include "settings.h"

namespace cloud {

// HTTP 426 for a client older than the configured minimum of its platform, or nullopt.
std::optional<Reply> version_gate(const Settings& settings, const std::string& path,
                                  const std::string& platform, const std::string& version);

// The reply of the update check.
Json update_check(const Settings& settings, const std::string& platform,
                  const std::string& version);

} // namespace cloud
