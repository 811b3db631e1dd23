/*
 * Declares one function per route group, all of the same shape: each takes a mutable Router and
 * the AppContext by reference, so ownership stays with the caller.
 */
#pragma once

#include "router.h"

namespace cloud {

void add_auth_routes(Router& router, AppContext& app);
void add_device_routes(Router& router, AppContext& app);
void add_member_routes(Router& router, AppContext& app);
void add_config_routes(Router& router, AppContext& app);
void add_log_routes(Router& router, AppContext& app);
void add_sync_routes(Router& router, AppContext& app);
void add_file_routes(Router& router, AppContext& app);
void add_ai_routes(Router& router, AppContext& app);

} // namespace cloud
