#pragma once

#include <vector>

#include "app_context.h"
#include "reply.h"
#include "sync_rules.h"

namespace cloud {

// Runs a push within the account's space and the disk's. A push that would go past the space,
// or that meets a full disk, is refused whole, but its purges are applied on their own first:
// they are how an account gets its space back, so they are always accepted.
Reply push_within_space(AppContext& app, const SessionAuth& session, const std::vector<PushOp>& ops,
                        std::int64_t device_cursor);

} // namespace cloud
