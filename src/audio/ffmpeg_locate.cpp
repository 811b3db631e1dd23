#include "audio/ffmpeg_locate.h"

#include "platform/environment.h"
#include "platform/search_path.h"
#include "platform/watched_child.h"

namespace lumaro {

namespace fs = std::filesystem;

fs::path provisioned_ffmpeg_dir(const fs::path& app_data) {
    return app_data / "ffmpeg";
}

std::optional<fs::path> locate_ffmpeg(const AppPaths& paths) {
    std::error_code ec;
    if (paths.executable_dir.is_absolute()) {
        fs::path beside = paths.executable_dir / kFfmpegName;
        if (fs::exists(beside, ec))
            return beside;
    }
    if (paths.app_data && paths.app_data->is_absolute()) {
        fs::path provisioned = provisioned_ffmpeg_dir(*paths.app_data) / kFfmpegName;
        if (fs::exists(provisioned, ec))
            return provisioned;
    }
    return find_on_search_path(kFfmpegName, environment_value("PATH").value_or(""));
}

bool ffmpeg_runs(const fs::path& program, std::chrono::milliseconds limit) {
    auto run = run_watched({program.string(), "-version"}, {.inactivity_limit = limit});
    return run && run->exit_code == 0;
}

} // namespace lumaro
