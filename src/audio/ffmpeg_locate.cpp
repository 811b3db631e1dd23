/*
 * Finds the FFmpeg to run by building one ordered list of candidates that two functions read
 * differently. locate_ffmpeg takes the front entry without running it, while working_ffmpeg walks
 * the list until an entry is marked trusted or proves to run. Check results go through one
 * CheckedPrograms object, which working_ffmpeg and ffmpeg_still_runs share.
 */
#include "audio/ffmpeg_locate.h"

#include "platform/checked_programs.h"
#include "platform/environment.h"
#include "platform/search_path.h"
#include "platform/watched_child.h"

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// Starting FFmpeg only to see it start costs about as much as a short conversion.
CheckedPrograms& checked_ffmpegs() {
    // Built on first use and kept for the life of the process, so a result outlasts the lookup
    // that made it.
    static CheckedPrograms checked;
    return checked;
}

bool checked_now(const fs::path& program) {
    return checked_ffmpegs().check(program, [&] { return ffmpeg_runs(program); });
}

} // namespace

fs::path provisioned_ffmpeg_dir(const fs::path& app_data) {
    return app_data / "ffmpeg";
}

std::vector<FfmpegCandidate> ffmpeg_candidates(const AppPaths& paths) {
    std::vector<FfmpegCandidate> candidates;
    std::error_code ec;
    if (paths.executable_dir.is_absolute()) {
        fs::path beside = paths.executable_dir / kFfmpegName;
        // With an error code, a lookup that fails counts as "not there" instead of throwing, and
        // the search goes on.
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

std::optional<WorkingFfmpeg> working_ffmpeg(const AppPaths& paths) {
    for (auto& candidate : ffmpeg_candidates(paths)) {
        if (candidate.trusted)
            return WorkingFfmpeg{std::move(candidate.program)};
        // Asked before checked_now, because only here can the result still tell an earlier run
        // from one made now.
        if (checked_ffmpegs().remembers(candidate.program))
            return WorkingFfmpeg{std::move(candidate.program), true};
        if (checked_now(candidate.program))
            return WorkingFfmpeg{std::move(candidate.program)};
    }
    return std::nullopt;
}

bool ffmpeg_still_runs(const fs::path& program) {
    return checked_now(program);
}

bool ffmpeg_runs(const fs::path& program, std::chrono::milliseconds limit) {
    auto run = run_watched({program.string(), "-version"}, {.inactivity_limit = limit});
    // A run that gave no result and a nonzero exit code both count as not working.
    return run && run->exit_code == 0;
}

} // namespace lumaro
