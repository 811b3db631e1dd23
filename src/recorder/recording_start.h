#pragma once

#include "recorder/rec_config.h"
#include "recorder/recorder_state.h"
#include "support/app_paths.h"

namespace lumaro {

class EventSink;

// Opens a session on `state` (its lock held by the caller) and replies the format opened.
Result<Json> open_recording(RecorderState& state, const RecRequest& request, const AppPaths& paths,
                            EventSink& events);

} // namespace lumaro
