/*
 * Takes a snapshot of a running session's shared counters and turns it into JSON; the values are
 * read one by one, so they may come from slightly different moments.
 */
#include "recorder/rec_status.h"

#include "audio/float_json.h"
#include "recorder/recorder_state.h"

#include <algorithm>

namespace lumaro {

RecStatus session_status(const RecorderShared& shared) {
    // A rate of 0 counts as 1, so the divisions below stay finite.
    const double rate = std::max<std::uint32_t>(shared.sample_rate.load(), 1);
    RecStatus s;
    s.state = shared.paused ? "paused" : "recording";
    s.duration_sec = double(shared.total_frames) / rate;
    s.bytes = shared.total_bytes;
    s.rms = shared.rms;
    s.peak = shared.peak;
    s.clip = shared.clip;
    // Three seconds of silence in frames: 144000 at 48000 Hz.
    s.silent_detected = shared.silent_frames >= 3 * std::uint64_t(rate);
    s.dropped_sec = double(shared.dropped_frames) / rate;
    // The mutex guards the text alone, so it is taken only once a write has failed.
    if (shared.write_failed) {
        std::lock_guard lock(shared.write_error_mutex);
        s.write_error = shared.write_error;
    }
    return s;
}

Json rec_status_json(const RecStatus& status) {
    Json j = Json::object();
    j["state"] = status.state;
    j["duration_sec"] = status.duration_sec;
    j["bytes"] = status.bytes;
    j["rms"] = float_json(status.rms);
    j["peak"] = float_json(status.peak);
    j["clip"] = status.clip;
    j["silent_detected"] = status.silent_detected;
    if (status.dropped_sec > 0)
        j["dropped_sec"] = status.dropped_sec;
    if (!status.write_error.empty())
        j["write_error"] = status.write_error;
    return j;
}

} // namespace lumaro
