/*
 * Asks the file system for its free blocks and turns them into bytes.
 */
#include "platform/disk_space.h"

#include "support/text_checks.h"

#include <cerrno>
#include <sys/statvfs.h>

namespace lumaro {

Result<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return fail(io_error_text(errno));
    // Blocks are counted in f_frsize units: 1000 blocks of 4096 give 4096000 bytes.
    return std::uint64_t(info.f_bavail) * info.f_frsize;
}

} // namespace lumaro
