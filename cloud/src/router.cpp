#include "router.h"

#include <iostream>

#include "request_trace.h"
#include "tokens.h"

namespace cloud {

namespace {

template <class Fn> Reply guarded(Fn&& fn) {
    try {
        return fn();
    } catch (const std::exception& e) {
        std::cerr << "lumaro-cloud: handler failed: " << e.what() << "\n";
        return internal_error();
    }
}

} // namespace

void Router::add(Method method, const std::string& pattern, httplib::Server::Handler handler) {
    patterns_.emplace_back(pattern);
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
    add(method, pattern, [handler](const httplib::Request& req, httplib::Response& res) {
        write_reply(guarded([&] { return handler(req, res); }), res);
    });
}

void Router::signed_in(Method method, const std::string& pattern, SignedInHandler handler) {
    add(method, pattern, [this, handler](const httplib::Request& req, httplib::Response& res) {
        write_reply(guarded([&] {
                        const auto session =
                            authenticate(app_, req.get_header_value("Authorization"));
                        if (!session) {
                            return session_expired();
                        }
                        current_trace().user_id = session->user_id;
                        return handler(req, res, *session);
                    }),
                    res);
    });
}

void Router::signed_in_stream(Method method, const std::string& pattern, UploadHandler handler) {
    patterns_.emplace_back(pattern);
    auto wrapped = [this, handler](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
        write_reply(guarded([&] {
                        const auto session =
                            authenticate(app_, req.get_header_value("Authorization"));
                        if (!session) {
                            return session_expired();
                        }
                        current_trace().user_id = session->user_id;
                        return handler(req, reader, *session);
                    }),
                    res);
        if (res.status != 200) {
            // The body may be partly unread, so the connection cannot carry another request.
            res.set_header("Connection", "close");
        }
    };
    if (method == Method::Put) {
        server_.Put(pattern, wrapped);
    } else {
        server_.Post(pattern, wrapped);
    }
}

bool Router::knows_path(const std::string& path) const {
    for (const auto& pattern : patterns_) {
        if (std::regex_match(path, pattern)) {
            return true;
        }
    }
    return false;
}

} // namespace cloud
