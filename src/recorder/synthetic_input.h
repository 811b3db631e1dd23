#pragma once

#include "recorder/audio_input.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumaro {

// A tone that a started synthetic stream produces on its own capture thread.
struct SyntheticTone {
    std::uint32_t block_frames = 480;
    float amplitude = 0.25f;
    float frequency = 440;
    // Blocks per real-time block: 1 paces like a device, larger runs faster.
    double speed = 1;
};

// The tone at one frame; every channel carries the same value.
float synthetic_tone_sample(const SyntheticTone& tone, std::uint32_t rate, std::uint64_t frame);

struct SyntheticDeviceSpec {
    std::string name;
    InputConfig default_config{SampleFormat::F32, 48000, 2};
    std::optional<std::string> name_error;
    std::optional<std::string> default_config_error;
    // Configurations that build; empty accepts every one. Others fail with build_error.
    std::vector<StreamConfig> accepted;
    std::string build_error = input_error::kConfigUnsupported;
    std::optional<std::string> start_error;
};

struct SyntheticSetup {
    std::vector<SyntheticDeviceSpec> devices;
    std::optional<std::size_t> default_device;
    std::optional<std::string> enumeration_error;
    std::optional<SyntheticTone> tone;
};

// A scripted capture layer. Without a tone, blocks arrive only through deliver(), on the
// caller's thread, which then stands in for the capture thread.
class SyntheticInput : public AudioInput {
  public:
    explicit SyntheticInput(SyntheticSetup setup);
    ~SyntheticInput() override;

    Result<InputDevices> input_devices() override;
    std::unique_ptr<InputDevice> default_input_device() override;

    // Hands one block to the started stream; false when no stream runs.
    bool deliver(std::span<const float> block);
    // Reports a stream error to the started stream, which then delivers nothing more.
    bool fail_stream(const std::string& text);
    // Every configuration a build was tried with, in order.
    std::vector<StreamConfig> build_attempts() const;
    // Built streams not yet destroyed.
    int open_streams() const;

    struct Core;

  private:
    std::shared_ptr<Core> core_;
};

} // namespace lumaro
