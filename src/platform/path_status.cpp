/*
 * Both tests rest on stat, so a dangling link does not exist and a link to a folder counts as one.
 */
#include "platform/path_status.h"

#include "platform/fd_io.h"

#include <sys/stat.h>

namespace lumaro {

bool is_existing_folder(const std::string& path) {
    struct stat st {};
    return fits_c_path(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return fits_c_path(path) && ::stat(path.c_str(), &st) == 0;
}

} // namespace lumaro
