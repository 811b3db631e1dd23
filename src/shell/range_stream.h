#pragma once

#include "shell/gobject_ptr.h"

#include <cstdint>
#include <gio/gio.h>

namespace lumaro::shell {

// A stream of `length` bytes of an open file from `offset` on. Takes the descriptor. Reads
// use pread, so WebKit's asynchronous reads run on GIO's threads, never on the main loop.
GObjectPtr<GInputStream> file_range_stream(int fd, std::uint64_t offset, std::uint64_t length);

} // namespace lumaro::shell
