#pragma once

#include "commands/approved_dir_queue.h"
#include "support/result.h"

#include <cstdint>
#include <span>
#include <string>

namespace lumaro {

// Writes `data` to `path` when a folder approved in a dialog within the last two hours
// contains the path's folder. The checks run in a fixed order and the first failing one
// is the reply; nothing is written then.
Result<void> guarded_write(ApprovedDirQueue& approved, const std::string& path,
                           std::span<const std::uint8_t> data);

} // namespace lumaro
