#pragma once

#include <string>

#include "reply.h"

namespace cloud {

// The answer to a write that found no space; the cause is logged at most once a minute, since
// while the disk stays full every write would log it.
Reply storage_full(const std::string& cause);
// A failed file write: the full-disk answer when `err` says the disk is full, else `otherwise`.
Reply write_failed(int err, const std::string& cause, Reply otherwise);

} // namespace cloud
