/*
 * Sorts the decoding library's error codes into the few kinds the callers act on, and builds the
 * text shown for them. The display text takes its prefix from the kind and the rest from the
 * library's message, so a code moved to another kind changes its wording too.
 */
#include "audio/av_error.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace lumaro::av {

ErrorKind error_kind(int averror) {
    switch (averror) {
    case AVERROR_INVALIDDATA:
    case AVERROR(EINVAL):
    case AVERROR_BUG:
    case AVERROR_BUG2:
        return ErrorKind::malformed;
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_OPTION_NOT_FOUND:
        return ErrorKind::unsupported;
    case AVERROR(ENOMEM):
        return ErrorKind::limit;
    // The library's own tags are large negative numbers, so the bound separates them from errno:
    // AVERROR(EIO) is -5 and counts as io, while an unlisted tag falls to malformed.
    default:
        // The end of the data and the system's own codes (small negated errno values).
        return averror == AVERROR_EOF || averror > -10000 ? ErrorKind::io : ErrorKind::malformed;
    }
}

std::string error_message(int averror) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, buf, sizeof buf);
    return buf;
}

std::string error_display_text(int averror) {
    switch (error_kind(averror)) {
    case ErrorKind::io:
        return error_message(averror);
    case ErrorKind::malformed:
        return "malformed stream: " + error_message(averror);
    case ErrorKind::unsupported:
        return "unsupported feature: " + error_message(averror);
    case ErrorKind::limit:
        return "limit reached: " + error_message(averror);
    }
    // Reached only by a value outside the enumeration, as each kind returns above.
    return error_message(averror);
}

} // namespace lumaro::av
