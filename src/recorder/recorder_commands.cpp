#include "recorder/recorder_commands.h"

#include "recorder/recorder_state.h"
#include "support/command_args.h"
#include "support/not_available.h"
#include "support/text_checks.h"

#include <algorithm>

namespace lumaro::commands {

namespace {

constexpr const char* kNoRecording = "没有进行中的录音";

Json status_json(const char* state, double duration, std::uint64_t bytes, float rms, float peak,
                 bool clip, bool silent) {
    Json j = Json::object();
    j["state"] = state;
    j["duration_sec"] = duration;
    j["bytes"] = bytes;
    j["rms"] = rms;
    j["peak"] = peak;
    j["clip"] = clip;
    j["silent_detected"] = silent;
    return j;
}

Reply set_paused(CommandEnv& env, bool paused) {
    std::lock_guard lock(env.recorder.mutex);
    if (!env.recorder.session)
        return fail(kNoRecording);
    env.recorder.session->shared->paused = paused;
    return reply_null();
}

} // namespace

Reply list_input_devices(CommandRequest& request, CommandEnv&) {
    return not_available(request.name);
}

Reply start_recording(CommandRequest& request, CommandEnv&) {
    CommandArgs args(request);
    if (auto config = args.optional_object("config"); !config)
        return std::move(config).take_error();
    return not_available(request.name);
}

Reply pause_recording(CommandRequest&, CommandEnv& env) {
    return set_paused(env, true);
}

Reply resume_recording(CommandRequest&, CommandEnv& env) {
    return set_paused(env, false);
}

Reply rec_status(CommandRequest&, CommandEnv& env) {
    std::lock_guard lock(env.recorder.mutex);
    if (!env.recorder.session)
        return status_json("idle", 0, 0, 0, 0, false, false);
    const RecorderShared& s = *env.recorder.session->shared;
    const double rate = std::max<std::uint32_t>(s.sample_rate, 1);
    return status_json(s.paused ? "paused" : "recording", s.total_frames / rate, s.total_bytes,
                       s.rms, s.peak, s.clip, s.silence_run_frames >= 3 * rate);
}

Reply stop_recording(CommandRequest&, CommandEnv& env) {
    std::optional<RecorderSession> session;
    {
        std::lock_guard lock(env.recorder.mutex);
        session.swap(env.recorder.session);
    }
    if (!session)
        return fail(kNoRecording);
    std::vector<SegmentInfo> files;
    {
        std::lock_guard lock(session->shared->finished_mutex);
        files = session->shared->finished;
    }
    if (files.empty())
        return fail("本次未录到数据");
    Json list = Json::array();
    for (const auto& f : files) {
        Json item = Json::object();
        item["path"] = f.path;
        item["duration_sec"] = f.duration_sec;
        item["bytes"] = f.bytes;
        list.push_back(std::move(item));
    }
    const double rate = std::max<std::uint32_t>(session->shared->sample_rate, 1);
    Json out = Json::object();
    out["files"] = std::move(list);
    out["duration_sec"] = session->shared->total_frames / rate;
    out["sample_rate"] = session->sample_rate;
    out["channels"] = session->channels;
    out["bit_depth"] = session->bit_depth;
    return out;
}

Reply get_recordings_dir(CommandRequest&, CommandEnv& env) {
    auto dir = env.paths.app_data_subdir("recordings");
    if (!dir)
        return std::move(dir).take_error();
    return Json(lossy_utf8(dir->string()));
}

} // namespace lumaro::commands
