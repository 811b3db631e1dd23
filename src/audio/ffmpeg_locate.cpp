#include "audio/ffmpeg_locate.h"

#include "platform/environment.h"
#include "platform/search_path.h"
#include "platform/watched_child.h"

namespace lumaro {

namespace fs = std::filesystem;

fs::path provisioned_ffmpeg_dir(const fs::path& app_data) {
    return app_data / "ffmpeg";
}

std::vector<FfmpegCandidate> ffmpeg_candidates(const AppPaths& paths) {
    std::vector<FfmpegCandidate> candidates;
    std::error_code ec;
    if (paths.executable_dir.is_absolute()) {
        fs::path beside = paths.executable_dir / kFfmpegName;
        if (fs::exists(beside, ec))
            candidates.push_back({std::move(beside), true});
    }
    if (paths.app_data && paths.app_data->is_absolute()) {
        fs::path provisioned = provisioned_ffmpeg_dir(*paths.app_data) / kFfmpegName;
        if (fs::exists(provisioned, ec))
            candidates.push_back({std::move(provisioned), false});
    }
    for (auto& found : all_on_search_path(kFfmpegName, environment_value("PATH").value_or("")))
        candidates.push_back({std::move(found), false});
    return candidates;
}

std::optional<fs::path> locate_ffmpeg(const AppPaths& paths) {
    auto candidates = ffmpeg_candidates(paths);
    if (candidates.empty())
        return std::nullopt;
    return std::move(candidates.front().program);
}

std::optional<fs::path> working_ffmpeg(const AppPaths& paths) {
    for (auto& candidate : ffmpeg_candidates(paths))
        if (candidate.trusted || ffmpeg_runs(candidate.program))
            return std::move(candidate.program);
    return std::nullopt;
}

bool ffmpeg_runs(const fs::path& program, std::chrono::milliseconds limit) {
    auto run = run_watched({program.string(), "-version"}, {.inactivity_limit = limit});
    return run && run->exit_code == 0;
}

} // namespace lumaro
