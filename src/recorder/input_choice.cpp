/*
 * Picks the audio input and the writer's delay from environment variables. Only the exact value
 * "synthetic" selects the generated device, which further variables describe; otherwise PortAudio
 * is used. A number that cannot be used is replaced by its default without a message.
 */
#include "recorder/input_choice.h"

#include "recorder/portaudio_input.h"
#include "recorder/synthetic_input.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace lumaro {

namespace {

constexpr unsigned long kMaxSyntheticSpeed = 500;

std::string env_text(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

// Out of range means the fallback, not the nearest limit: 9 channels with a range of 1 to 8 gives
// 2.
unsigned long env_number(const char* name, unsigned long fallback, unsigned long low,
                         unsigned long high) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    // strtoul stops at the first character it cannot use, so "48k" leaves end at the k and is
    // refused as a whole.
    return *end == '\0' && n >= low && n <= high ? n : fallback;
}

} // namespace

std::shared_ptr<AudioInput> audio_input_from_environment() {
    if (env_text("LUMARO_AUDIO_INPUT", "") != "synthetic")
        return make_portaudio_input();
    SyntheticDeviceSpec device;
    device.name = env_text("LUMARO_SYNTHETIC_NAME", "Synthetic Input");
    device.default_config.sample_rate =
        static_cast<std::uint32_t>(env_number("LUMARO_SYNTHETIC_RATE", 48000, 8000, 384000));
    device.default_config.channels =
        static_cast<std::uint16_t>(env_number("LUMARO_SYNTHETIC_CHANNELS", 2, 1, 8));
    SyntheticSetup setup;
    setup.devices.push_back(std::move(device));
    setup.default_device = 0;
    SyntheticTone tone;
    tone.speed = double(env_number("LUMARO_SYNTHETIC_SPEED", 1, 1, kMaxSyntheticSpeed));
    setup.tone = tone;
    return std::make_shared<SyntheticInput>(std::move(setup));
}

std::chrono::milliseconds writer_delay_from_environment() {
    return std::chrono::milliseconds(env_number("LUMARO_TEST_WRITER_DELAY_MS", 0, 0, 60000));
}

} // namespace lumaro
