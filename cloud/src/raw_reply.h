#pragma once

#include <string>

#include <httplib.h>

namespace cloud {

// A whole reply as bytes on the wire, for answers sent outside the library's own request
// handling; the connection closes after it.
std::string closing_reply_bytes(const httplib::Response& res);

} // namespace cloud
