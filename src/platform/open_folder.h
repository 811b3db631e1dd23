#pragma once

#include "platform/fd_io.h"
#include "support/result.h"

#include <string>

namespace lumaro {

// A folder held open, with the final path the system reports for it (absolute, every link
// resolved). Later work relative to `fd` lands in that same folder even if its path is
// swapped for a link meanwhile.
struct OpenFolder {
    UniqueFd fd;
    std::string canonical;
};

// Opens `path` with links followed; errors as the I/O error text. An empty path fails.
Result<OpenFolder> open_folder(const std::string& path);

// Whether two open descriptors name the same file-system object (device and inode).
bool same_object(int a, int b);

// The canonical form of `path`, as open_folder reports it.
Result<std::string> canonical_path(const std::string& path);

} // namespace lumaro
