/*
 * Runs audio capture on PortAudio: it finds devices, reads their default format and drives
 * callback-based streams. Each listing or default lookup starts the library and gives the handle
 * to the devices it returns, and a device passes that handle on to its streams, so the library is
 * terminated only when the last holder is gone. Samples go from PortAudio's callback straight into
 * the caller's data callback, on PortAudio's thread. A stream is built by a device, then started,
 * and it stops by being destroyed.
 */
#include "recorder/portaudio_input.h"

#include <atomic>
#include <cmath>
#include <portaudio.h>

namespace lumaro {

namespace {

// A long device buffer rides out a capture thread that is held up briefly; the work done
// per block is a copy into the writer's queue, so this bounds only scheduling delays.
constexpr double kMinInputLatencySeconds = 0.2;

// For paUnanticipatedHostError the useful detail sits with the host API, so its text is preferred.
// If that text is null or empty, and for other codes, PortAudio's general text for the code is
// used.
std::string backend_error(PaError err) {
    if (err == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info != nullptr && info->errorText != nullptr && *info->errorText != '\0')
            return std::string(input_error::kBackendPrefix) + info->errorText;
    }
    return std::string(input_error::kBackendPrefix) + Pa_GetErrorText(err);
}

// Sorts a failed open into the recorder's own error texts, so callers can tell a refused format
// from a vanished device. A request for 0 channels, for example, comes back as
// paInvalidChannelCount and is reported as kConfigUnsupported.
std::string build_error(PaError err) {
    switch (err) {
    case paInvalidSampleRate:
    case paInvalidChannelCount:
    case paSampleFormatNotSupported:
        return input_error::kConfigUnsupported;
    case paInvalidDevice:
    case paDeviceUnavailable:
        return input_error::kDeviceGone;
    case paBadIODeviceCombination:
    case paInvalidFlag:
    case paBadBufferPtr:
        return input_error::kInvalidArgument;
    default:
        return backend_error(err);
    }
}

// Pa_Initialize and Pa_Terminate as one held value.
class PortAudioLibrary {
  public:
    static Result<std::shared_ptr<PortAudioLibrary>> start() {
        if (PaError err = Pa_Initialize(); err != paNoError)
            return fail(backend_error(err));
        return std::make_shared<PortAudioLibrary>();
    }
    // Public because make_shared needs it, but objects should come from start(): the destructor's
    // Pa_Terminate must match a successful Pa_Initialize. PortAudio counts these pairs, so several
    // handles can live side by side.
    PortAudioLibrary() = default;
    ~PortAudioLibrary() { Pa_Terminate(); }
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;
};

class PortAudioStream : public InputStream {
  public:
    PortAudioStream(std::shared_ptr<PortAudioLibrary> library, std::uint16_t channels,
                    DataCallback on_data, ErrorCallback on_error)
        : library_(std::move(library)), channels_(channels), on_data_(std::move(on_data)),
          on_error_(std::move(on_error)) {}

    // stream_ is null when opening failed, and then there is nothing to close. Otherwise stopping_
    // must be set first, because on_finished also runs on a deliberate stop and would report a
    // lost device. Pa_StopStream returns once the callbacks are over, so the members they use can
    // go afterwards; library_ is released after this body, when the stream is already closed.
    ~PortAudioStream() override {
        if (stream_ == nullptr)
            return;
        stopping_ = true;
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
    }

    PaError open(PaDeviceIndex device, double rate, double latency) {
        PaStreamParameters input{device, channels_, paFloat32, latency, nullptr};
        // PortAudio keeps `this` for its callbacks, so the object must stay at one address while
        // the stream is open. With the frame count unspecified, block sizes may differ from call
        // to call.
        PaError err = Pa_OpenStream(&stream_, &input, nullptr, rate, paFramesPerBufferUnspecified,
                                    paNoFlag, &PortAudioStream::on_block, this);
        if (err != paNoError) {
            stream_ = nullptr;
            return err;
        }
        // Set before the stream starts, as PortAudio accepts this callback only on a stopped
        // stream. If it fails, stream_ stays set and the destructor closes it.
        return Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::on_finished);
    }

    Result<void> start() override {
        if (PaError err = Pa_StartStream(stream_); err != paNoError)
            return fail(err == paDeviceUnavailable ? input_error::kStreamDeviceGone
                                                   : backend_error(err));
        return {};
    }

  private:
    static int on_block(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self) {
        auto* s = static_cast<PortAudioStream*>(self);
        // A block without input is skipped while the stream goes on. The span counts samples, not
        // frames: 512 frames of 2 channels give 1024 floats.
        if (input != nullptr)
            s->on_data_(std::span(static_cast<const float*>(input), frames * s->channels_));
        return paContinue;
    }

    // The library ends a stream on its own only when the device fails.
    static void on_finished(void* self) {
        auto* s = static_cast<PortAudioStream*>(self);
        if (!s->stopping_)
            s->on_error_(input_error::kStreamDeviceGone);
    }

    std::shared_ptr<PortAudioLibrary> library_;
    // Must equal the channel count the stream was opened with, since on_block works out the length
    // of the buffer from it.
    std::uint16_t channels_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    PaStream* stream_ = nullptr;
    // Atomic because the destroying thread writes it while PortAudio's thread may read it in
    // on_finished.
    std::atomic<bool> stopping_{false};
};

class PortAudioDevice : public InputDevice {
  public:
    // An index has meaning only while the library stays running, so the device holds the handle it
    // was listed under.
    PortAudioDevice(std::shared_ptr<PortAudioLibrary> library, PaDeviceIndex index)
        : library_(std::move(library)), index_(index) {}

    Result<std::string> name() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (info == nullptr)
            return fail(input_error::kDeviceGone);
        return std::string(info->name != nullptr ? info->name : "");
    }

    // The library converts every stream to 32-bit float itself.
    Result<InputConfig> default_config() const override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (info == nullptr)
            return fail(input_error::kDeviceGone);
        // Written as !(x > 0) so that a NaN rate is refused along with zero and negative ones.
        if (info->maxInputChannels <= 0 || !(info->defaultSampleRate > 0))
            return fail(input_error::kStreamTypeUnsupported);
        // The cap comes before the narrowing cast: 65536 channels would otherwise wrap to 0.
        return InputConfig{SampleFormat::F32,
                           static_cast<std::uint32_t>(std::lround(info->defaultSampleRate)),
                           static_cast<std::uint16_t>(std::min(info->maxInputChannels, 65535))};
    }

    Result<std::unique_ptr<InputStream>> build_stream(const StreamConfig& config,
                                                      DataCallback on_data,
                                                      ErrorCallback on_error) override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (info == nullptr)
            return fail(input_error::kDeviceGone);
        auto stream = std::make_unique<PortAudioStream>(library_, config.channels,
                                                        std::move(on_data), std::move(on_error));
        // The floor only raises the latency: a device suggesting 0.05 s gets 0.2 s, one suggesting
        // 0.5 s keeps it.
        const double latency = std::max(info->defaultHighInputLatency, kMinInputLatencySeconds);
        if (PaError err = stream->open(index_, config.sample_rate, latency); err != paNoError)
            return fail(build_error(err));
        return std::unique_ptr<InputStream>(std::move(stream));
    }

  private:
    std::shared_ptr<PortAudioLibrary> library_;
    PaDeviceIndex index_;
};

class PortAudioInput : public AudioInput {
  public:
    Result<InputDevices> input_devices() override {
        auto library = PortAudioLibrary::start();
        if (!library)
            return std::move(library).take_error();
        const PaDeviceIndex count = Pa_GetDeviceCount();
        // A negative count is a PaError code, not a number of devices.
        if (count < 0)
            return fail(backend_error(count));
        InputDevices out;
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            // Output-only devices are passed over, but i stays PortAudio's own index, so a
            // device's place in the result can differ from its index.
            if (info != nullptr && info->maxInputChannels > 0)
                out.push_back(std::make_unique<PortAudioDevice>(*library, i));
        }
        return out;
    }

    std::unique_ptr<InputDevice> default_input_device() override {
        auto library = PortAudioLibrary::start();
        // The return type has no room for an error, so a library that won't start looks the same
        // as having no default device.
        if (!library)
            return nullptr;
        const PaDeviceIndex index = Pa_GetDefaultInputDevice();
        if (index == paNoDevice)
            return nullptr;
        return std::make_unique<PortAudioDevice>(*library, index);
    }
};

} // namespace

std::shared_ptr<AudioInput> make_portaudio_input() {
    return std::make_shared<PortAudioInput>();
}

} // namespace lumaro
