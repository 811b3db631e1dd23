#pragma once

#include "support/command.h"

#include <cstdint>
#include <string>

namespace lumaro {

struct RecorderShared;

// The level and status record of `rec_status` and the "rec-level" event.
struct RecStatus {
    std::string state = "idle";
    double duration_sec = 0;
    std::uint64_t bytes = 0;
    float rms = 0;
    float peak = 0;
    bool clip = false;
    bool silent_detected = false;
    // Seconds of audio lost to a full capture queue, and the first failed write: both appear
    // in the JSON only once something was lost, so a sound take keeps the seven members.
    double dropped_sec = 0;
    std::string write_error;
};

// The status of an open session from the live values of its shared block.
RecStatus session_status(const RecorderShared& shared);

// Seven members in order, then `dropped_sec` and `write_error` when set; 32-bit floats as their
// shortest single-precision decimal, a value that is not finite as null.
Json rec_status_json(const RecStatus& status);

} // namespace lumaro
