#pragma once

#include "support/command.h"

#include <string>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace lumaro::shell {

struct ResponseHead {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a scheme request with an in-memory body. Main thread only.
void finish_with_body(WebKitURISchemeRequest* request, const ResponseHead& head, Bytes body);
void finish_with_text(WebKitURISchemeRequest* request, const ResponseHead& head, std::string body);
// Answers with a stream of exactly `length` bytes. Main thread only.
void finish_with_stream(WebKitURISchemeRequest* request, const ResponseHead& head,
                        GInputStream* stream, gint64 length);

// The request's header, if it has one. Main thread only.
std::optional<std::string> request_header(WebKitURISchemeRequest* request, const char* name);

} // namespace lumaro::shell
