#pragma once

#include <string>

namespace lumaro::av {

// How a failure of the decoding library is treated: the end of the data and other I/O
// failures end a stream normally; the other kinds fail the decode.
enum class ErrorKind { io, malformed, unsupported, limit };

ErrorKind error_kind(int averror);

// The library's message for an error code, e.g. "Invalid data found when processing input".
std::string error_message(int averror);

// The display text behind a failure's ": ": the I/O error's own message, or the kind's
// prefix ("malformed stream: ", "unsupported feature: ", "limit reached: ") and the message.
std::string error_display_text(int averror);

} // namespace lumaro::av
