/*
 * Renders a response as HTTP/1.1 text: status line, headers, blank line, body.
 */
#include "raw_reply.h"

namespace cloud {

namespace {

// Clients read the status code; the phrase is for people reading traces.
const char* reason_phrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 421:
        return "Misdirected Request";
    case 426:
        return "Upgrade Required";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        // Other codes still go out with their right number, only under this general phrase.
        return "Refused";
    }
}

} // namespace

std::string closing_reply_bytes(const httplib::Response& res) {
    std::string out =
        "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) {
        // These two are written below from the actual body and the decision to close, so copies
        // set earlier would repeat or contradict them. A body of "{}" gives Content-Length 2.
        if (name != "Connection" && name != "Content-Length") {
            out += name + ": " + value + "\r\n";
        }
    }
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + res.body;
}

} // namespace cloud
