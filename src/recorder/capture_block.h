#pragma once

#include "recorder/recorder_state.h"

#include <span>
#include <vector>

namespace lumaro {

class EventSink;

// Metering, conversion, the append, the 30-minute roll and the "rec-level" event for one
// delivered block (a paused session never hands one over). `pcm` is reused across blocks.
void process_block(RecorderShared& shared, std::span<const float> block, EventSink& events,
                   std::vector<std::uint8_t>& pcm);

} // namespace lumaro
