#pragma once

#include "recorder/audio_input.h"
#include "recorder/segment_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumaro {

class CaptureWriter;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// One finished segment file.
struct SegmentInfo {
    std::string path;
    double duration_sec = 0;
    std::uint64_t bytes = 0;
};

// The block shared by the recorder commands and the capture side of one session.
struct RecorderShared {
    RecorderShared(std::filesystem::path dir, std::uint16_t depth, MonotonicClock monotonic);

    const std::filesystem::path recordings_dir;
    std::atomic<std::uint64_t> total_bytes{0};
    std::atomic<std::uint64_t> total_frames{0};
    std::atomic<std::uint64_t> segment_bytes{0};
    std::atomic<std::uint64_t> segment_frames{0};
    std::atomic<std::uint64_t> segment_frame_limit{std::numeric_limits<std::uint64_t>::max()};
    std::atomic<std::uint64_t> silent_frames{0};

    std::mutex last_level_mutex;
    std::chrono::steady_clock::time_point last_level_at;
    std::mutex writer_mutex;
    std::unique_ptr<SegmentFile> writer;
    std::mutex segment_path_mutex;
    std::optional<std::filesystem::path> segment_path;
    std::mutex segments_mutex;
    std::vector<SegmentInfo> segments;

    std::atomic<std::uint64_t> next_segment_index{0};
    std::atomic<std::uint32_t> sample_rate{0};
    std::atomic<std::uint16_t> channels{0};
    std::atomic<float> rms{0};
    std::atomic<float> peak{0};
    const std::uint16_t bit_depth;
    std::atomic<bool> paused{false};
    // Deliveries the data callback has begun and ended: a pause waits for the two to meet, so
    // no block that found the session unpaused is still on its way into the queue.
    std::atomic<std::uint64_t> deliveries_begun{0};
    std::atomic<std::uint64_t> deliveries_ended{0};
    std::atomic<bool> clip{false};

    // Frames the capture queue could not hold while the writer fell behind.
    std::atomic<std::uint64_t> dropped_frames{0};
    // The first failed write of the session (a full disk, a lost drive); empty while all go.
    std::atomic<bool> write_failed{false};
    mutable std::mutex write_error_mutex;
    std::string write_error;

    const MonotonicClock clock;
};

// An open recording. Members are destroyed bottom-up: the stream stops first, then the
// writer drains what the stream delivered, then the shared block goes.
struct RecorderSession {
    std::shared_ptr<RecorderShared> shared;
    std::unique_ptr<CaptureWriter> capture;
    std::unique_ptr<InputStream> stream;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bit_depth = 0;

    RecorderSession(std::shared_ptr<RecorderShared> shared_block, std::uint32_t rate,
                    std::uint16_t channel_count, std::uint16_t depth);
    RecorderSession(RecorderSession&&) noexcept;
    RecorderSession& operator=(RecorderSession&&) noexcept;
    ~RecorderSession();

    // Stops the capture and waits until every delivered block is written.
    void end_capture();
};

// The one managed recorder state: a lock around the open session, if any, and the
// capture layer the sessions record from.
class RecorderState {
  public:
    // The capture layer chosen by the environment (PortAudio unless a test run asks for
    // the synthetic device).
    RecorderState();
    explicit RecorderState(std::shared_ptr<AudioInput> input,
                           MonotonicClock clock = std::chrono::steady_clock::now);
    // A recording still open is finished: its last segment gets its real size.
    ~RecorderState();
    RecorderState(const RecorderState&) = delete;
    RecorderState& operator=(const RecorderState&) = delete;

    AudioInput& input() { return *input_; }
    const MonotonicClock& clock() const { return clock_; }
    // A test's stand-in for a disk that stalls: the writer waits this long before each turn.
    std::chrono::milliseconds writer_delay{0};

    std::mutex mutex;
    std::optional<RecorderSession> session;

  private:
    std::shared_ptr<AudioInput> input_;
    MonotonicClock clock_;
};

} // namespace lumaro
