#pragma once

#include "support/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro {

// The capture layer the recorder talks to. Backends: PortAudio (the real devices) and a
// synthetic device for tests and test runs of the program.

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32" and kin, as a failed start names the format.
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
    SampleFormat format = SampleFormat::F32;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
};

struct StreamConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    bool operator==(const StreamConfig&) const = default;
};

// Called on the stream's capture thread with interleaved 32-bit float samples.
using DataCallback = std::function<void(std::span<const float>)>;
// Called on the capture thread when the stream fails; no block follows.
using ErrorCallback = std::function<void(const std::string&)>;

// A built capture stream. It delivers nothing until started; destroying it stops the
// capture, waits for the capture thread to end and releases the callbacks.
class InputStream {
  public:
    virtual ~InputStream() = default;
    virtual Result<void> start() = 0;
};

class InputDevice {
  public:
    virtual ~InputDevice() = default;
    virtual Result<std::string> name() const = 0;
    virtual Result<InputConfig> default_config() const = 0;
    virtual Result<std::unique_ptr<InputStream>>
    build_stream(const StreamConfig& config, DataCallback on_data, ErrorCallback on_error) = 0;
};

using InputDevices = std::vector<std::unique_ptr<InputDevice>>;

class AudioInput {
  public:
    virtual ~AudioInput() = default;
    // The devices that can capture, in the layer's order.
    virtual Result<InputDevices> input_devices() = 0;
    // The system's default capture device, or nullptr.
    virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

// Detail texts of the capture layer's failures.
namespace input_error {
inline constexpr const char* kDeviceGone =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr const char* kStreamTypeUnsupported =
    "The requested stream type is not supported by the device.";
inline constexpr const char* kConfigUnsupported =
    "The requested stream configuration is not supported by the device.";
inline constexpr const char* kInvalidArgument =
    "The requested device does not support this capability (invalid argument)";
inline constexpr const char* kTooManyStreams = "Adding a new stream ID would cause an overflow";
inline constexpr const char* kStreamDeviceGone =
    "the device associated with the stream is no longer available";
inline constexpr const char* kBackendPrefix = "A backend-specific error has occurred: ";
} // namespace input_error

} // namespace lumaro
