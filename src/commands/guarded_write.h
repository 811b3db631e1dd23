#pragma once

#include "commands/approved_dir_queue.h"
#include "platform/create_new_file.h"
#include "platform/replace_file.h"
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

// The same checks, then the content is written by `fill`, for content too large to hold.
Result<void> guarded_write_with(ApprovedDirQueue& approved, const std::string& path,
                                const FileFill& fill);

// The same checks, then the file is created only when nothing stands at the path yet;
// an existing entry is left as it is and reported as taken.
Result<NewFile> guarded_create(ApprovedDirQueue& approved, const std::string& path,
                               std::span<const std::uint8_t> data);

// guarded_create, with the content written by `fill`.
Result<NewFile> guarded_create_with(ApprovedDirQueue& approved, const std::string& path,
                                    const FileFill& fill);

} // namespace lumaro
