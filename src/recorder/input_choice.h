#pragma once

#include "recorder/audio_input.h"

#include <memory>

namespace lumaro {

// The capture layer of the running program: PortAudio, or, when LUMARO_AUDIO_INPUT is
// "synthetic", one synthetic device playing a tone (for test runs). Its name, rate and
// channel count come from LUMARO_SYNTHETIC_NAME, LUMARO_SYNTHETIC_RATE and
// LUMARO_SYNTHETIC_CHANNELS; LUMARO_SYNTHETIC_SPEED (1 to 500) makes it deliver that many
// seconds of audio per second, so hours can be recorded in a minute.
std::shared_ptr<AudioInput> audio_input_from_environment();

} // namespace lumaro
