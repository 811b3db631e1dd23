/*
 * Builds the replies handlers return and copies them into the HTTP response. Success carries code
 * 0 and failures their own code beside the HTTP status, all in the same envelope.
 */
#include "reply.h"

#include <httplib.h>

namespace cloud {

Reply Reply::ok(Json data) {
    return Reply{200, Json{{"code", 0}, {"message", "ok"}, {"data", std::move(data)}}, false};
}

Reply Reply::fail(int status, int code, const std::string& message, Json data) {
    return Reply{status, Json{{"code", code}, {"message", message}, {"data", std::move(data)}},
                 false};
}

Reply Reply::already_written() {
    // The status 0 and null body never reach a client, because write_reply stops at the flag.
    return Reply{0, nullptr, true};
}

Reply bad_request(const std::string& message, int code) {
    return Reply::fail(400, code, message);
}

Reply not_found(const std::string& message) {
    return Reply::fail(404, 40400, message);
}

Reply session_expired() {
    return Reply::fail(401, 401, "登录已过期，请重新登录");
}

Reply internal_error() {
    return Reply::fail(500, 50000, "服务器内部错误");
}

void write_reply(const Reply& reply, httplib::Response& res) {
    if (reply.written) {
        return;
    }
    res.status = reply.status;
    // Text with invalid UTF-8 is sent with substitute characters; a strict dump would throw here,
    // after the handler has finished.
    res.set_content(reply.body.dump(-1, ' ', false, Json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

} // namespace cloud
