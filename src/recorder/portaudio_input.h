#pragma once

#include "recorder/audio_input.h"

#include <memory>

namespace lumaro {

// The system's capture devices through PortAudio. The library is started for each
// listing and kept running while a device or stream of it is held, so a device plugged
// in between two recordings is seen.
std::shared_ptr<AudioInput> make_portaudio_input();

} // namespace lumaro
