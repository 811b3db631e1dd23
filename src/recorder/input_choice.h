#pragma once

#include "recorder/audio_input.h"

#include <chrono>
#include <memory>

namespace lumaro {

// The capture layer of the running program: PortAudio, or, when LUMARO_AUDIO_INPUT is
// "synthetic", one synthetic device playing a tone (for test runs). Its name, rate and
// channel count come from LUMARO_SYNTHETIC_NAME, LUMARO_SYNTHETIC_RATE and
// LUMARO_SYNTHETIC_CHANNELS; LUMARO_SYNTHETIC_SPEED (1 to 500) makes it deliver that many
// seconds of audio per second, so hours can be recorded in a minute.
std::shared_ptr<AudioInput> audio_input_from_environment();

// How long the capture writer waits before each turn, as a stalled disk would hold it up: 0
// unless a test asks for it with LUMARO_TEST_WRITER_DELAY_MS.
std::chrono::milliseconds writer_delay_from_environment();

} // namespace lumaro
