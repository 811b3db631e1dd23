#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "app_context.h"
#include "http_server.h"
#include "reply.h"
#include "router.h"

namespace cloud {

// Runs before routing: Host check, origin allow-list, preflights, header checks, body size
// limits and the version gate. Answers the request itself when it must be refused.
httplib::Server::HandlerResponse guard_request(const AppContext& app, int port,
                                               const httplib::Request& req, httplib::Response& res);
// Runs on every reply: CORS headers for allowed origins, safe defaults, the log line.
void finish_reply(const AppContext& app, const httplib::Request& req, httplib::Response& res);

// Before a body is read: the guard's checks and, where the route needs one, the session. A
// refusal closes the connection after it.
HeadCheck check_request_head(AppContext& app, int port, const Router& router,
                             const httplib::Request& head);
// A refusal made outside the routes (busy, head too large) with the usual reply headers.
std::string refusal_bytes(const AppContext& app, const httplib::Request& head, const Reply& reply);
// Uploads go to disk as they arrive instead of being buffered whole.
bool streams_body(const Settings& settings, const httplib::Request& head);

} // namespace cloud
