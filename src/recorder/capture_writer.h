#pragma once

#include "recorder/capture_queue.h"
#include "recorder/recorder_state.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace lumaro {

class EventSink;

// The thread that takes delivered blocks off the capture queue and does the recording
// work, so that a slow disk never holds up the device's capture thread. It also keeps the
// open segment's header current about once a second.
class CaptureWriter {
  public:
    CaptureWriter(std::shared_ptr<RecorderShared> shared, std::shared_ptr<CaptureQueue> queue,
                  EventSink& events,
                  std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Processes every block still queued, then ends the thread.
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Waits until every block pushed so far has been processed, waking the thread for it;
    // false when `limit` passed first.
    bool wait_drained(std::chrono::milliseconds limit);
    // Waits until no delivery that found the session unpaused is still under way, then until
    // what they pushed is processed, for at most `limit`; false when that passed first.
    bool wait_paused_settled(std::chrono::milliseconds limit);

    // The data callback for a stream of this session: drops nothing but what the queue
    // cannot hold and what arrives while paused.
    static DataCallback data_callback(std::shared_ptr<RecorderShared> shared,
                                      std::shared_ptr<CaptureQueue> queue);
    // The queue for a session: seconds of audio at the given rate and channel count.
    static std::shared_ptr<CaptureQueue> make_queue(std::uint32_t sample_rate,
                                                    std::uint16_t channels);

  private:
    void run();
    void report_drops();
    void refresh_header_when_due();

    std::shared_ptr<RecorderShared> shared_;
    std::shared_ptr<CaptureQueue> queue_;
    EventSink& events_;
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> processed_{0};
    std::uint64_t reported_drops_ = 0;
    std::chrono::steady_clock::time_point last_refresh_;
    const std::chrono::milliseconds delay_;
    std::thread thread_;
};

} // namespace lumaro
