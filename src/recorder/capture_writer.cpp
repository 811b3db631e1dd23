#include "recorder/capture_writer.h"

#include "recorder/capture_block.h"
#include "recorder/segments.h"

#include <cstdio>
#include <string>

namespace lumaro {

namespace {

// What the queue holds: a disk that stalls for less than this loses nothing. A minute covers a
// sleeping USB drive spinning up and a laptop swapping; the memory is used only in a stall.
constexpr std::uint32_t kQueueSeconds = 60;
constexpr std::size_t kQueueBlocks = 1 << 14;
// Blocks arrive about every 10 ms; taking them a few at a time keeps wake-ups few (each
// costs more than the work on a block) while the meters still move 25 times a second and a
// level event can still go every 80 ms.
constexpr auto kWakeInterval = std::chrono::milliseconds(40);
// Input that arrives faster than a device delivers (a sped-up test source) is taken off more
// often, before it can fill the queue.
constexpr auto kBusyWakeInterval = std::chrono::milliseconds(4);
constexpr std::size_t kBusyShare = 8;
constexpr auto kHeaderRefresh = std::chrono::seconds(1);

} // namespace

CaptureWriter::CaptureWriter(std::shared_ptr<RecorderShared> shared,
                             std::shared_ptr<CaptureQueue> queue, EventSink& events,
                             std::chrono::milliseconds delay)
    : shared_(std::move(shared)), queue_(std::move(queue)), events_(events),
      last_refresh_(shared_->clock()), delay_(delay), thread_([this] { run(); }) {}

CaptureWriter::~CaptureWriter() {
    {
        std::lock_guard lock(wake_mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

std::shared_ptr<CaptureQueue> CaptureWriter::make_queue(std::uint32_t sample_rate,
                                                        std::uint16_t channels) {
    return std::make_shared<CaptureQueue>(std::size_t(sample_rate) * channels * kQueueSeconds,
                                          kQueueBlocks);
}

DataCallback CaptureWriter::data_callback(std::shared_ptr<RecorderShared> shared,
                                          std::shared_ptr<CaptureQueue> queue) {
    return [shared = std::move(shared), queue = std::move(queue)](std::span<const float> block) {
        // Both sequentially consistent: a pause that stores `paused` and then reads
        // `deliveries_begun` either counts this delivery or makes it see the pause.
        shared->deliveries_begun.fetch_add(1);
        if (!block.empty() && !shared->paused.load() && !queue->push(block))
            shared->dropped_frames.fetch_add(block.size() /
                                                 std::max<std::uint16_t>(shared->channels, 1),
                                             std::memory_order_relaxed);
        shared->deliveries_ended.fetch_add(1, std::memory_order_release);
    };
}

bool CaptureWriter::wait_drained(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (processed_.load(std::memory_order_acquire) < queue_->pushed_blocks()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        wake_.notify_one();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool CaptureWriter::wait_paused_settled(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::uint64_t begun = shared_->deliveries_begun.load();
    while (shared_->deliveries_ended.load(std::memory_order_acquire) < begun) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return wait_drained(std::max(left, std::chrono::milliseconds(0)));
}

void CaptureWriter::run() {
    std::vector<std::uint8_t> pcm;
    for (;;) {
        // Read before draining: the stream is gone when stop is set, so this drain is the
        // last one needed.
        const bool stopping = stop_.load(std::memory_order_acquire);
        if (delay_.count() > 0 && !stopping)
            std::this_thread::sleep_for(delay_);
        std::size_t drained = 0;
        for (auto block = queue_->front(); !block.empty(); block = queue_->front()) {
            drained += block.size();
            process_block(*shared_, block, events_, pcm);
            queue_->pop_front();
            processed_.fetch_add(1, std::memory_order_release);
        }
        report_drops();
        refresh_header_when_due();
        if (stopping)
            return;
        const bool busy = drained * kBusyShare > queue_->sample_capacity();
        std::unique_lock lock(wake_mutex_);
        wake_.wait_for(lock, busy ? kBusyWakeInterval : kWakeInterval,
                       [this] { return stop_.load(); });
    }
}

void CaptureWriter::report_drops() {
    const std::uint64_t dropped = queue_->dropped_samples();
    if (dropped == reported_drops_)
        return;
    const std::string line =
        "录音缓冲已满，丢弃了 " + std::to_string(dropped - reported_drops_) + " 个采样\n";
    std::fputs(line.c_str(), stderr);
    reported_drops_ = dropped;
}

void CaptureWriter::refresh_header_when_due() {
    // Looked at once a wake-up, so due one wake-up early: no two refreshes are then more
    // than a second apart.
    const auto now = shared_->clock();
    if (now - last_refresh_ < kHeaderRefresh - kWakeInterval)
        return;
    last_refresh_ = now;
    refresh_segment_header(*shared_);
}

} // namespace lumaro
