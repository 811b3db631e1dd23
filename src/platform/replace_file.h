#pragma once

#include "support/result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace lumaro {

// Gives the file `name` inside the folder `folder_fd` the content `data`, creating it when
// missing. The bytes go to a temporary file beside it that is renamed over the old one only
// once all of them are on disk, so a failed or short write leaves the old file as it was.
// A link at `name` is refused, never followed; a replaced file keeps its permission bits.
// Errors are the I/O error text.
Result<void> replace_file_at(int folder_fd, const std::string& name,
                             std::span<const std::uint8_t> data);

// The same, with the content written by `fill` into the temporary file's descriptor, for
// content too large to hold in memory.
using FileFill = std::function<Result<void>(int fd)>;
Result<void> replace_file_with(int folder_fd, const std::string& name, const FileFill& fill);

} // namespace lumaro
