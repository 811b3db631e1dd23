#pragma once

#include "recorder/audio_input.h"

#include <memory>

namespace lumaro {

// The capture layer of the running program: PortAudio, or, when LUMARO_AUDIO_INPUT is
// "synthetic", one synthetic device playing a tone in real time (for test runs). Its
// name, rate and channel count come from LUMARO_SYNTHETIC_NAME, LUMARO_SYNTHETIC_RATE and
// LUMARO_SYNTHETIC_CHANNELS.
std::shared_ptr<AudioInput> audio_input_from_environment();

} // namespace lumaro
