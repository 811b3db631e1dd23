#pragma once

#include <httplib.h>

#include "app_context.h"

namespace cloud {

// Runs before routing: Host check, origin allow-list, preflights, header checks, body size
// limits and the version gate. Answers the request itself when it must be refused.
httplib::Server::HandlerResponse guard_request(const AppContext& app, int port,
                                               const httplib::Request& req, httplib::Response& res);
// Runs on every reply: CORS headers for allowed origins, safe defaults, the log line.
void finish_reply(const AppContext& app, const httplib::Request& req, httplib::Response& res);

} // namespace cloud
