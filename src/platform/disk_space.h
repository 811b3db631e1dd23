#pragma once

#include "support/result.h"

#include <cstdint>
#include <filesystem>

namespace lumaro {

// Bytes an unprivileged user may still write on the file system holding `path`; errors are
// the I/O error text.
Result<std::uint64_t> free_disk_bytes(const std::filesystem::path& path);

} // namespace lumaro
