#pragma once

#include "app_context.h"

namespace cloud {

// The script categories every new account starts with; the page only receives them.
std::vector<SeedRecord> default_categories(std::int64_t now_ms);
// Removes one account with everything it owns, on disk too.
void purge_account(AppContext& app, std::int64_t user_id);
// Purges every account whose deletion request is past the cooling-off period.
void sweep_deleted_accounts(AppContext& app);

} // namespace cloud
