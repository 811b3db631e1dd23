#pragma once

#include "support/result.h"

#include <cstdint>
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

} // namespace lumaro
