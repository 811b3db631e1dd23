/*
 * Registers handlers with the HTTP server, wrapping each so that its reply or exception ends up in
 * the response. Routes for signed-in users first pass authentication and, where they add data, a
 * disk space check. Each registration also goes into the router's own list, from which knows_path
 * and needs_session answer without running a handler.
 */
#include "router.h"

#include <algorithm>
#include <iostream>

#include "request_trace.h"
#include "storage_full.h"
#include "tokens.h"

namespace cloud {

namespace {

constexpr const char* kReserveInUse = "the space kept for sign-in is in use";

// A full disk gets its own reply and any other std::exception a plain 500. The exception's text
// goes to stderr in the second case, so the client sees only the general message.
template <class Fn> Reply guarded(Fn&& fn) {
    try {
        return fn();
    } catch (const StorageFull& e) {
        return storage_full(e.what());
    } catch (const std::exception& e) {
        std::cerr << "lumaro-cloud: handler failed: " << e.what() << "\n";
        return internal_error();
    }
}

// The spelling must match the method in the request line, since needs_session compares the two
// exactly.
const char* method_name(Method method) {
    switch (method) {
    case Method::Get:
        return "GET";
    case Method::Post:
        return "POST";
    case Method::Put:
        return "PUT";
    case Method::Delete:
        return "DELETE";
    }
    return "";
}

// Deletions go on: they are how a full disk gets room back.
bool may_add_data(Method method) {
    return method == Method::Post || method == Method::Put;
}

} // namespace

// A route given to the server without this call would work but stay unknown to knows_path and
// needs_session.
void Router::remember(Method method, const std::string& pattern, bool session) {
    routes_.push_back(Route{method, std::regex(pattern), session});
}

void Router::add(Method method, const std::string& pattern, httplib::Server::Handler handler) {
    switch (method) {
    case Method::Get:
        server_.Get(pattern, std::move(handler));
        break;
    case Method::Post:
        server_.Post(pattern, std::move(handler));
        break;
    case Method::Put:
        server_.Put(pattern, std::move(handler));
        break;
    case Method::Delete:
        server_.Delete(pattern, std::move(handler));
        break;
    }
}

void Router::open(Method method, const std::string& pattern, PublicHandler handler) {
    remember(method, pattern, false);
    add(method, pattern, [handler](const httplib::Request& req, httplib::Response& res) {
        write_reply(guarded([&] { return handler(req, res); }), res);
    });
}

template <class Fn>
Reply Router::with_session(bool adds_data, const httplib::Request& req, Fn&& handle) {
    // The session is checked before space, so a caller without one gets 401 even on a full disk.
    const auto session = authenticate(app_, req.get_header_value("Authorization"));
    if (!session) {
        return session_expired();
    }
    // Set before the space check and the handler, so a request refused by either still carries its
    // user.
    current_trace().user_id = session->user_id;
    if (adds_data && !app_.space.before_write()) {
        return storage_full(kReserveInUse);
    }
    return handle(*session);
}

// Takes the method as the sign of whether data is added: Post and Put are checked for space, Get
// and Delete are not.
void Router::signed_in(Method method, const std::string& pattern, SignedInHandler handler) {
    add_signed_in(method, pattern, may_add_data(method), std::move(handler));
}

// For a Post or Put that stores nothing, and so may go on while the reserve is in use.
void Router::signed_in_storing_nothing(Method method, const std::string& pattern,
                                       SignedInHandler handler) {
    add_signed_in(method, pattern, false, std::move(handler));
}

// Registers without the check because the handler does its own, as push_within_space does; a check
// here would refuse a push before its purges could run.
void Router::signed_in_checking_space(Method method, const std::string& pattern,
                                      SignedInHandler handler) {
    add_signed_in(method, pattern, false, std::move(handler));
}

void Router::add_signed_in(Method method, const std::string& pattern, bool adds_data,
                           SignedInHandler handler) {
    remember(method, pattern, true);
    // The lambda keeps its own copy of the handler but only a pointer to the router, so the router
    // must outlive the server's use of its routes.
    add(method, pattern,
        [this, adds_data, handler](const httplib::Request& req, httplib::Response& res) {
            write_reply(guarded([&] {
                            return with_session(adds_data, req, [&](const SessionAuth& session) {
                                return handler(req, res, session);
                            });
                        }),
                        res);
        });
}

void Router::signed_in_stream(Method method, const std::string& pattern, UploadHandler handler) {
    remember(method, pattern, true);
    // The reader goes to the handler only after the session and space checks, so a refused upload
    // is answered without reading its body here. Space is always checked, since uploads add data.
    auto wrapped = [this, handler](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
        write_reply(guarded([&] {
                        return with_session(true, req, [&](const SessionAuth& session) {
                            return handler(req, reader, session);
                        });
                    }),
                    res);
        if (res.status != 200) {
            // The body may be partly unread, so the connection cannot carry another request.
            res.set_header("Connection", "close");
        }
    };
    // Pass Put or Post: anything but Put is registered as Post.
    if (method == Method::Put) {
        server_.Put(pattern, wrapped);
    } else {
        server_.Post(pattern, wrapped);
    }
}

bool Router::knows_path(const std::string& path) const {
    // Ignores the method, so it can tell an unknown path from a known one asked with another
    // method. regex_match needs the whole path to fit, not a part of it.
    return std::any_of(routes_.begin(), routes_.end(),
                       [&](const Route& r) { return std::regex_match(path, r.pattern); });
}

bool Router::needs_session(const std::string& method, const std::string& path) const {
    return std::any_of(routes_.begin(), routes_.end(), [&](const Route& r) {
        // The cheap comparisons come first, so the pattern runs only for session routes with the
        // right method.
        return r.session && method == method_name(r.method) && std::regex_match(path, r.pattern);
    });
}

} // namespace cloud
