#pragma once

#include <string>

#include "json.h"

namespace httplib {
struct Response;
}

namespace cloud {

// What a handler answers: an envelope {code, message, data} with an HTTP status, or a body
// the handler already wrote itself (media, streams, the archive file).
struct Reply {
    int status = 200;
    Json body;
    bool written = false;

    static Reply ok(Json data = nullptr);
    static Reply fail(int status, int code, const std::string& message, Json data = nullptr);
    static Reply already_written();
};

Reply bad_request(const std::string& message = "请求参数不合法", int code = 40000);
Reply not_found(const std::string& message = "资源不存在");
Reply session_expired();
Reply internal_error();

// Puts the envelope into the response as UTF-8 JSON.
void write_reply(const Reply& reply, httplib::Response& res);

} // namespace cloud
