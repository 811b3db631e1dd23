#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumaro {

struct SegmentInfo {
    std::string path;
    double duration_sec = 0;
    std::uint64_t bytes = 0;
};

// The block shared by the recorder commands and the capture thread.
struct RecorderShared {
    std::atomic<std::uint64_t> total_bytes{0};
    std::atomic<std::uint64_t> total_frames{0};
    std::atomic<std::uint64_t> silence_run_frames{0};
    std::uint32_t sample_rate = 0;
    std::atomic<float> rms{0};
    std::atomic<float> peak{0};
    std::atomic<bool> paused{false};
    std::atomic<bool> clip{false};

    std::mutex finished_mutex;
    std::vector<SegmentInfo> finished;
};

struct RecorderSession {
    std::shared_ptr<RecorderShared> shared;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bit_depth = 0;
};

// The one managed recorder state: a lock around the open session, if any.
class RecorderState {
  public:
    std::mutex mutex;
    std::optional<RecorderSession> session;
};

} // namespace lumaro
