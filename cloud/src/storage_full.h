#pragma once

#include <string>

#include "reply.h"

namespace cloud {

// The answer to a write that found no space; the cause is logged at most once a minute, since
// while the disk stays full every write would log it.
Reply storage_full(const std::string& cause);

} // namespace cloud
