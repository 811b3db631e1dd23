#pragma once

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>

#include "app_context.h"
#include "reply.h"

namespace cloud {

using PublicHandler = std::function<Reply(const httplib::Request&, httplib::Response&)>;
using SignedInHandler =
    std::function<Reply(const httplib::Request&, httplib::Response&, const SessionAuth&)>;
using UploadHandler = std::function<Reply(const httplib::Request&, const httplib::ContentReader&,
                                          const SessionAuth&)>;

enum class Method { Get, Post, Put, Delete };

// Registers handlers on the HTTP server: checks the session where one is needed, turns any
// failure inside a handler into a 500 envelope, and remembers the paths for 405 answers.
class Router {
  public:
    Router(httplib::Server& server, AppContext& app) : server_(server), app_(app) {}
    void open(Method method, const std::string& pattern, PublicHandler handler);
    void signed_in(Method method, const std::string& pattern, SignedInHandler handler);
    // A signed-in route that stores nothing (a call passed on elsewhere): a full disk need not
    // refuse it.
    void signed_in_storing_nothing(Method method, const std::string& pattern,
                                   SignedInHandler handler);
    // A signed-in route whose handler decides itself what a full disk refuses.
    void signed_in_checking_space(Method method, const std::string& pattern,
                                  SignedInHandler handler);
    // The body is handed over unread, for uploads too large to buffer.
    void signed_in_stream(Method method, const std::string& pattern, UploadHandler handler);
    bool knows_path(const std::string& path) const;
    bool needs_session(const std::string& method, const std::string& path) const;

  private:
    struct Route {
        Method method;
        std::regex pattern;
        bool session;
    };
    void remember(Method method, const std::string& pattern, bool session);
    // Runs `handle` with the request's session, or answers for a missing one or a full disk.
    template <class Fn>
    Reply with_session(bool adds_data, const httplib::Request& req, Fn&& handle);
    void add_signed_in(Method method, const std::string& pattern, bool adds_data,
                       SignedInHandler handler);
    void add(Method method, const std::string& pattern, httplib::Server::Handler handler);
    httplib::Server& server_;
    AppContext& app_;
    std::vector<Route> routes_;
};

} // namespace cloud
