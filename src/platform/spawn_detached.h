#pragma once

#include "support/result.h"

#include <string>
#include <vector>

namespace lumaro {

// Starts a program from an argument vector (never through a shell; a bare name is looked
// up in PATH) and returns without waiting for it; the child is reaped in the background.
// Only a failure to start is reported, as the I/O error text.
Result<void> spawn_detached(const std::vector<std::string>& argv);

} // namespace lumaro
