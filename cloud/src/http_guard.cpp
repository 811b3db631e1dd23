/*
 * Screens a request before it is routed and completes its reply afterwards. guard_request either
 * fills in an answer and returns Handled, or returns Unhandled so the request goes on.
 * check_request_head runs that guard on the head alone, then looks up the session where the route
 * needs one. Its refusals, like those of refusal_bytes, pass through finish_reply for the common
 * headers and the log line before they become raw bytes. The start time and user id travel in
 * current_trace(), which must be reset before finish_reply reads it.
 */
#include "http_guard.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "body_limits.h"
#include "raw_reply.h"
#include "reply.h"
#include "request_trace.h"
#include "text_rules.h"
#include "tokens.h"
#include "version_gate.h"

namespace cloud {

namespace {

using httplib::Server;

// Compares the whole string exactly, so scheme, port and letter case must match the configured
// entry.
bool origin_allowed(const Settings& settings, const std::string& origin) {
    return std::find(settings.cors_origins.begin(), settings.cors_origins.end(), origin) !=
           settings.cors_origins.end();
}

bool is_platform_text(const std::string& text) {
    return !text.empty() && text.size() <= 16 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Empty text passes here, unlike in is_platform_text, because all_of is true for an empty range.
bool is_version_text(const std::string& text) {
    return text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || c == '.' || (c >= 'a' && c <= 'z') || c == '-';
           });
}

Server::HandlerResponse refuse(httplib::Response& res, const Reply& reply) {
    write_reply(reply, res);
    // The body was not read, so the connection cannot carry another request.
    res.set_header("Connection", "close");
    return Server::HandlerResponse::Handled;
}

// Returns the refusal to send, or nullopt when the declared length is acceptable for this path.
std::optional<Reply> check_body_size(const Settings& settings, const httplib::Request& req) {
    const BodyRule rule = body_rule(settings, req.path);
    const std::string length_text = req.get_header_value("Content-Length");
    if (length_text.empty()) {
        // With no length declared there is nothing to compare with the limit, so only upload
        // routes may use a transfer encoding instead. A request with neither header passes.
        if (req.has_header("Transfer-Encoding") && rule.kind != BodyKind::Upload) {
            return Reply::fail(411, 41100, "请求缺少长度");
        }
        return std::nullopt;
    }
    std::int64_t length = 0;
    const auto [end, ec] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    // The whole value must be one non-negative number: "12abc" stops before the end, "-1" parses
    // but is below zero, and a value too large for 64 bits sets ec.
    if (ec != std::errc() || end != length_text.data() + length_text.size() || length < 0) {
        return bad_request();
    }
    // A length equal to max_bytes is still accepted.
    if (length > rule.max_bytes) {
        return Reply::fail(413, 41300, rule.too_large);
    }
    return std::nullopt;
}

// Control characters would let a crafted path forge log lines.
std::string loggable_path(const std::string& path) {
    std::string out = utf8_prefix(path, 200);
    for (char& c : out) {
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative, compare below 0x20 and turn into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return out;
}

} // namespace

Server::HandlerResponse guard_request(const AppContext& app, int port, const httplib::Request& req,
                                      httplib::Response& res) {
    // Must precede the first return, because refused requests are logged too and their duration
    // counts from here.
    current_trace() = RequestTrace{std::chrono::steady_clock::now(), 0};
    const std::string host = req.get_header_value("Host");
    const std::string port_text = std::to_string(port);
    // Only our own names: a page on another name (DNS rebinding) cannot reach the service.
    if (host != "127.0.0.1:" + port_text && host != "localhost:" + port_text) {
        return refuse(res, Reply::fail(421, 42100, "请求来源不合法"));
    }
    const std::string origin = req.get_header_value("Origin");
    // A request without an Origin header passes; only a stated origin has to be on the list.
    if (!origin.empty() && !origin_allowed(app.settings, origin)) {
        return refuse(res, Reply::fail(403, 40300, "请求来源不合法"));
    }
    // Preflights are answered before the header, size and version checks. The allowed origin
    // itself is added later by finish_reply.
    if (req.method == "OPTIONS") {
        res.status = 204;
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
        res.set_header(
            "Access-Control-Allow-Headers",
            "Content-Type, Authorization, X-Device-Id, X-Platform, X-App-Version, Range");
        res.set_header("Access-Control-Max-Age", "600");
        return Server::HandlerResponse::Handled;
    }
    const std::string device = req.get_header_value("X-Device-Id");
    const std::string platform = req.get_header_value("X-Platform");
    const std::string version = req.get_header_value("X-App-Version");
    // Tests presence rather than content, so a missing header is fine while an X-Platform sent
    // empty is refused.
    if ((req.has_header("X-Device-Id") && !is_safe_id(device, 128)) ||
        (req.has_header("X-Platform") && !is_platform_text(platform)) ||
        (req.has_header("X-App-Version") && !is_version_text(version))) {
        return refuse(res, bad_request());
    }
    if (auto too_large = check_body_size(app.settings, req)) {
        return refuse(res, *too_large);
    }
    // Runs after the format checks, so the gate sees only well-formed platform and version text,
    // or empty strings for absent headers.
    if (auto gate = version_gate(app.settings, req.path, platform, version)) {
        return refuse(res, *gate);
    }
    return Server::HandlerResponse::Unhandled;
}

void finish_reply(const AppContext& app, const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && origin_allowed(app.settings, origin)) {
        res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Access-Control-Expose-Headers",
                       "Content-Range, Accept-Ranges, Content-Length");
    }
    // Set even when no CORS header was added, since the reply differs by origin and a cache must
    // not reuse it for another one.
    res.set_header("Vary", "Origin");
    // A value already set by a handler is kept.
    if (!res.has_header("X-Content-Type-Options")) {
        res.set_header("X-Content-Type-Options", "nosniff");
    }
    const RequestTrace& trace = current_trace();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - trace.started)
                        .count();
    char ms[32];
    // Dividing microseconds by 1000 keeps three decimals: 1234 becomes "1.234".
    std::snprintf(ms, sizeof ms, "%.3f", static_cast<double>(us) / 1000.0);
    // Path only: queries carry stream signatures; bodies and headers are never logged. One
    // write per line, so lines of concurrent requests never mix.
    std::clog << (req.method + " " + loggable_path(req.path) + " " + std::to_string(res.status) +
                  " " + ms + "ms user=" + std::to_string(trace.user_id) + "\n");
}

std::string refusal_bytes(const AppContext& app, const httplib::Request& head, const Reply& reply) {
    // Starts a fresh trace with user id 0, so finish_reply doesn't log the values of an earlier
    // request.
    current_trace() = RequestTrace{std::chrono::steady_clock::now(), 0};
    httplib::Response res;
    write_reply(reply, res);
    finish_reply(app, head, res);
    return closing_reply_bytes(res);
}

HeadCheck check_request_head(AppContext& app, int port, const Router& router,
                             const httplib::Request& head) {
    httplib::Response res;
    // Handled covers preflights as well, so their 204 also travels back as bytes in place of
    // reading a body.
    if (guard_request(app, port, head, res) == Server::HandlerResponse::Handled) {
        finish_reply(app, head, res);
        return {closing_reply_bytes(res), 0};
    }
    if (!router.needs_session(head.method, head.path)) {
        return {};
    }
    // Nobody may make the service hold a body without a valid session for a route needing one.
    const auto session = authenticate(app, head.get_header_value("Authorization"));
    if (!session) {
        // refusal_bytes restarts the clock, so the logged time leaves out the guard and the
        // session lookup.
        return {refusal_bytes(app, head, session_expired()), 0};
    }
    return {std::nullopt, session->user_id};
}

// Other methods on an upload path are not streamed.
bool streams_body(const Settings& settings, const httplib::Request& head) {
    return head.method == "POST" && body_rule(settings, head.path).kind == BodyKind::Upload;
}

} // namespace cloud
