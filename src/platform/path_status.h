#pragma once

#include <string>

namespace lumaro {

// Status tests with links followed. A path whose status cannot be read (a NUL byte in it
// included) counts as neither.
bool is_existing_folder(const std::string& path);
bool path_exists(const std::string& path);

} // namespace lumaro
