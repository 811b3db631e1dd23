/*
 * Resolves the cache folder through AppPaths and passes its failure on.
 */
#include "audio/transcode_cache_dir.h"

namespace lumaro {

Result<std::filesystem::path> transcode_cache_dir(const AppPaths& paths) {
    return paths.app_data_subdir("transcode-cache");
}

} // namespace lumaro
