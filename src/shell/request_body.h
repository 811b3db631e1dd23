#pragma once

#include "support/command.h"

#include <gio/gio.h>
#include <optional>

namespace lumaro::shell {

// Reads a request body once, straight into a buffer of the size the request states (at most
// 512 MiB of it sized ahead); one byte more shows whether a body runs longer, and then the
// rest comes in growing steps. A read error ends the body where it stopped. What was sized
// ahead beyond the body is given back.
Bytes read_request_body(GInputStream* stream, std::optional<std::size_t> stated_length);

} // namespace lumaro::shell
