#pragma once

#include "support/app_paths.h"
#include "support/result.h"

#include <filesystem>

namespace lumaro {

// "transcode-cache" in the application data folder, created with its missing parents.
Result<std::filesystem::path> transcode_cache_dir(const AppPaths& paths);

} // namespace lumaro
