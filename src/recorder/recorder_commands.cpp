/*
 * Carries out the recorder's commands on the one session held in the shared recorder state.
 * Starting, pausing, resuming and reading the status work under the recorder's mutex, while
 * stopping takes the session out under it and finishes the files afterwards. Captured audio and
 * its counters live in the session's shared block, which status and stop read.
 */
#include "recorder/recorder_commands.h"

#include "recorder/capture_writer.h"
#include "recorder/rec_config.h"
#include "recorder/rec_status.h"
#include "recorder/recorder_state.h"
#include "recorder/recording_start.h"
#include "recorder/segments.h"
#include "support/text_checks.h"

#include <algorithm>

namespace lumaro::commands {

namespace {

constexpr const char* kNoRecording = "没有进行中的录音";
// A pause answers once what was captured before it is written, so the status read after it
// is the take's length; a disk that stalls longer than this does not hold the command up.
constexpr auto kPauseSettleLimit = std::chrono::seconds(1);

// The flag is set before the wait, so the capture side can see the pause while this call waits for
// it to settle. The recorder's mutex stays held meanwhile, so other commands that need it can be
// delayed by up to kPauseSettleLimit.
Reply set_paused(CommandEnv& env, bool paused) {
    std::lock_guard lock(env.recorder.mutex);
    if (!env.recorder.session)
        return fail(kNoRecording);
    RecorderSession& session = *env.recorder.session;
    session.shared->paused = paused;
    if (paused && session.capture)
        session.capture->wait_paused_settled(kPauseSettleLimit);
    return reply_null();
}

Json segment_json(const SegmentInfo& segment) {
    Json j = Json::object();
    j["path"] = segment.path;
    j["duration_sec"] = segment.duration_sec;
    j["bytes"] = segment.bytes;
    return j;
}

} // namespace

Reply list_input_devices(CommandRequest&, CommandEnv& env) {
    AudioInput& input = env.recorder.input();
    std::optional<std::string> default_name;
    if (auto device = input.default_input_device()) {
        auto name = device->name();
        // A default device whose name can't be read gives an empty string, which matches no entry
        // because unnamed devices are skipped below.
        default_name = name ? std::move(*name) : std::string();
    }
    auto devices = input.input_devices();
    Json list = Json::array();
    // A failed listing is answered as an empty list, but one device whose name cannot be read
    // fails the whole command.
    if (!devices)
        return list;
    for (const auto& device : *devices) {
        auto name = device->name();
        if (!name)
            return std::move(name).take_error();
        if (name->empty())
            continue;
        Json item = Json::object();
        item["id"] = *name;
        item["name"] = *name;
        // The name is the only identity here, so two devices sharing the default's name are both
        // marked as default.
        item["is_default"] = default_name.has_value() && *default_name == *name;
        list.push_back(std::move(item));
    }
    return list;
}

Reply start_recording(CommandRequest& request, CommandEnv& env) {
    auto config = read_rec_config(request);
    if (!config)
        return std::move(config).take_error();
    // The arguments are read before this lock, so a malformed request is refused without waiting
    // for another command.
    std::lock_guard lock(env.recorder.mutex);
    return open_recording(env.recorder, normalise_rec_config(*config), env.paths, env.events);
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
        return rec_status_json(RecStatus{});
    return rec_status_json(session_status(*env.recorder.session->shared));
}

Reply stop_recording(CommandRequest&, CommandEnv& env) {
    std::optional<RecorderSession> session;
    {
        std::lock_guard lock(env.recorder.mutex);
        // Once swapped out, the session belongs to this call alone: a second stop finds none and
        // fails, and the slow work below runs without holding up other commands.
        session.swap(env.recorder.session);
    }
    if (!session)
        return fail(kNoRecording);
    // Capture has to end before the segment is finished, so that no more audio arrives for it, and
    // the list is copied only after that so it can include the last segment.
    session->end_capture();
    RecorderShared& shared = *session->shared;
    finish_segment(shared);
    std::vector<SegmentInfo> files;
    {
        std::lock_guard lock(shared.segments_mutex);
        files = shared.segments;
    }
    if (files.empty())
        return fail("本次未录到数据");
    Json list = Json::array();
    // The listed segments' lengths add up to the frames counted, unless a write failed: then
    // only what reached the disk is the take's length.
    double duration = 0;
    for (const auto& f : files) {
        list.push_back(segment_json(f));
        duration += f.duration_sec;
    }
    Json out = Json::object();
    out["files"] = std::move(list);
    // Without a failed write, 96000 frames at 48000 Hz give 2.0 s from the counter, free of the
    // rounding that adding up segments could bring.
    out["duration_sec"] =
        shared.write_failed
            ? duration
            : double(shared.total_frames) / std::max<std::uint32_t>(session->sample_rate, 1);
    out["sample_rate"] = session->sample_rate;
    out["channels"] = session->channels;
    out["bit_depth"] = session->bit_depth;
    return out;
}

Reply get_recordings_dir(CommandRequest&, CommandEnv& env) {
    auto dir = env.paths.app_data_subdir("recordings");
    if (!dir)
        return std::move(dir).take_error();
    // A path need not be valid UTF-8, but JSON text must be, so the name returned may differ from
    // the one on disk in such bytes.
    return Json(lossy_utf8(dir->string()));
}

} // namespace lumaro::commands
