/*
 * Plays the part of an audio input from a script held in one Core, which the input, its devices
 * and its streams share, so devices and streams may outlive the input. A device builds a stream,
 * and starting the stream copies its callbacks into Core. From there deliver(), fail_stream() and
 * the tone thread reach them. The callbacks run with Core's mutex held, so one that calls back
 * into a method taking that mutex would deadlock. The setup is written only in the constructor and
 * is read without the lock.
 */
#include "recorder/synthetic_input.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace lumaro {

struct SyntheticInput::Core {
    SyntheticSetup setup;
    mutable std::mutex mutex;
    std::vector<StreamConfig> attempts;
    int open_streams = 0;
    // The started stream's callbacks; empty when none runs.
    DataCallback on_data;
    ErrorCallback on_error;
    // Identifies the stream that started last. It is only compared, never dereferenced.
    const void* running = nullptr;
};

namespace {

class SyntheticStream : public InputStream {
  public:
    SyntheticStream(std::shared_ptr<SyntheticInput::Core> core, const SyntheticDeviceSpec& spec,
                    StreamConfig config, DataCallback on_data, ErrorCallback on_error)
        : core_(std::move(core)), start_error_(spec.start_error), config_(config),
          on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

    ~SyntheticStream() override {
        // The flag is read once a block, so the join can wait for the rest of a block's sleep. It
        // must come before the lock: the tone thread takes the same mutex, and joining while
        // holding it would deadlock.
        stop_tone_ = true;
        if (tone_thread_.joinable())
            tone_thread_.join();
        std::lock_guard lock(core_->mutex);
        // A stream started later has put its own callbacks in Core, and those must survive the end
        // of this one.
        if (core_->running == this) {
            core_->running = nullptr;
            core_->on_data = nullptr;
            core_->on_error = nullptr;
        }
        // Undoes the increment in build_stream, also for a stream that was never started.
        --core_->open_streams;
    }

    Result<void> start() override {
        if (start_error_)
            return fail(*start_error_);
        {
            std::lock_guard lock(core_->mutex);
            // Starting a second stream replaces the first as receiver; the first one's tone thread
            // then sees a different pointer and ends.
            core_->running = this;
            core_->on_data = on_data_;
            core_->on_error = on_error_;
        }
        // The thread starts after the callbacks are in place, since run_tone returns at once when
        // it finds none. With a tone, start() may succeed only once per stream: assigning over a
        // joinable thread terminates the program.
        if (core_->setup.tone)
            tone_thread_ = std::thread([this] { run_tone(*core_->setup.tone); });
        return {};
    }

  private:
    // Produces blocks until the stream is destroyed, fails or is replaced by another. The tone
    // reference stays valid because it points into Core, which this stream holds until after the
    // join.
    void run_tone(const SyntheticTone& tone) {
        // Sped up, blocks grow with the speed so that the thread is not woken thousands of
        // times a second; the samples are the same.
        const auto scale = static_cast<std::uint32_t>(std::max(1.0, std::floor(tone.speed / 10)));
        // At speed 100 the scale is 10, so 480 frames become 4800. At 48000 Hz that is 100 ms of
        // audio, due every 1 ms. Speeds below 20 leave the block size alone.
        const std::uint32_t frames = std::max<std::uint32_t>(tone.block_frames, 1) * scale;
        const auto block_time = std::chrono::duration<double>(frames / double(config_.sample_rate));
        std::vector<float> block(std::size_t(frames) * config_.channels);
        std::uint64_t frame = 0;
        auto due = std::chrono::steady_clock::now();
        while (!stop_tone_) {
            for (std::uint32_t f = 0; f < frames; ++f) {
                const float v = synthetic_tone_sample(tone, config_.sample_rate, frame + f);
                for (std::uint16_t c = 0; c < config_.channels; ++c)
                    block[std::size_t(f) * config_.channels + c] = v;
            }
            // The count runs on across blocks, so the wave has no jump where one block meets the
            // next.
            frame += frames;
            {
                // Like deliver(): nothing after the stream has failed.
                std::lock_guard lock(core_->mutex);
                if (core_->running != this || !core_->on_data)
                    return;
                core_->on_data(block);
            }
            // The next time is counted from the previous due time, not from now, so a late block
            // is caught up and delays do not add up.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(block_time /
                                                                                   tone.speed);
            std::this_thread::sleep_until(due);
        }
    }

    std::shared_ptr<SyntheticInput::Core> core_;
    std::optional<std::string> start_error_;
    StreamConfig config_;
    DataCallback on_data_;
    ErrorCallback on_error_;
    std::atomic<bool> stop_tone_{false};
    std::thread tone_thread_;
};

class SyntheticDevice : public InputDevice {
  public:
    SyntheticDevice(std::shared_ptr<SyntheticInput::Core> core, std::size_t index)
        : core_(std::move(core)), index_(index) {}

    Result<std::string> name() const override {
        const auto& spec = core_->setup.devices[index_];
        if (spec.name_error)
            return fail(*spec.name_error);
        return spec.name;
    }

    Result<InputConfig> default_config() const override {
        const auto& spec = core_->setup.devices[index_];
        if (spec.default_config_error)
            return fail(*spec.default_config_error);
        return spec.default_config;
    }

    Result<std::unique_ptr<InputStream>> build_stream(const StreamConfig& config,
                                                      DataCallback on_data,
                                                      ErrorCallback on_error) override {
        const auto& spec = core_->setup.devices[index_];
        {
            std::lock_guard lock(core_->mutex);
            // Noted before the check, so refused configurations appear in build_attempts() too.
            core_->attempts.push_back(config);
        }
        if (!spec.accepted.empty() &&
            std::find(spec.accepted.begin(), spec.accepted.end(), config) == spec.accepted.end())
            return fail(spec.build_error);
        {
            std::lock_guard lock(core_->mutex);
            // Counted from building, not from starting; the stream's destructor takes it off
            // again.
            ++core_->open_streams;
        }
        return std::unique_ptr<InputStream>(std::make_unique<SyntheticStream>(
            core_, spec, config, std::move(on_data), std::move(on_error)));
    }

  private:
    std::shared_ptr<SyntheticInput::Core> core_;
    std::size_t index_;
};

} // namespace

// Computes each sample from the absolute frame number, so the value does not depend on how frames
// are split into blocks. A 12000 Hz tone at a rate of 48000 has a phase of pi / 2 at frame 1,
// which gives the full amplitude. The rate must not be 0.
float synthetic_tone_sample(const SyntheticTone& tone, std::uint32_t rate, std::uint64_t frame) {
    const double phase = 2 * std::numbers::pi * tone.frequency * double(frame) / double(rate);
    return static_cast<float>(tone.amplitude * std::sin(phase));
}

SyntheticInput::SyntheticInput(SyntheticSetup setup) : core_(std::make_shared<Core>()) {
    core_->setup = std::move(setup);
}

SyntheticInput::~SyntheticInput() = default;

Result<InputDevices> SyntheticInput::input_devices() {
    if (core_->setup.enumeration_error)
        return fail(*core_->setup.enumeration_error);
    InputDevices out;
    // Devices keep an index into the setup's list rather than a copy of their entry.
    for (std::size_t i = 0; i < core_->setup.devices.size(); ++i)
        out.push_back(std::make_unique<SyntheticDevice>(core_, i));
    return out;
}

std::unique_ptr<InputDevice> SyntheticInput::default_input_device() {
    const auto index = core_->setup.default_device;
    // An index past the end of the list counts as having no default device.
    if (!index || *index >= core_->setup.devices.size())
        return nullptr;
    return std::make_unique<SyntheticDevice>(core_, *index);
}

// The lock is held through the callback, so the stream cannot finish its destruction while a block
// is being handed over.
bool SyntheticInput::deliver(std::span<const float> block) {
    std::lock_guard lock(core_->mutex);
    if (!core_->on_data)
        return false;
    core_->on_data(block);
    return true;
}

bool SyntheticInput::fail_stream(const std::string& text) {
    std::lock_guard lock(core_->mutex);
    if (!core_->on_error)
        return false;
    // The error goes out before the callbacks are cleared, and a second call then returns false.
    // The stream still counts as open until it is destroyed.
    core_->on_error(text);
    core_->on_data = nullptr;
    core_->on_error = nullptr;
    return true;
}

std::vector<StreamConfig> SyntheticInput::build_attempts() const {
    std::lock_guard lock(core_->mutex);
    return core_->attempts;
}

int SyntheticInput::open_streams() const {
    std::lock_guard lock(core_->mutex);
    return core_->open_streams;
}

} // namespace lumaro
