#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lumaro {

// Hands blocks from the capture thread to the writer thread without locks or allocation
// on the capture side: one producer, one consumer, fixed capacity. Each block is stored in
// one piece, so the writer works on it where it lies; a block that finds the queue empty
// starts at the front again, which keeps a writer that keeps up on the same few cache lines.
class CaptureQueue {
  public:
    CaptureQueue(std::size_t sample_capacity, std::size_t block_capacity);

    // Producer: copies the block in; false when it does not fit (the block is dropped and
    // counted). An empty block is not queued.
    bool push(std::span<const float> block);
    // Consumer: the oldest block, empty when none is waiting. It stays valid and in place
    // until pop_front.
    std::span<const float> front() const;
    // Consumer: gives the oldest block's room back to the producer.
    void pop_front();

    std::size_t sample_capacity() const { return sample_capacity_; }
    std::uint64_t pushed_blocks() const { return block_head_.load(std::memory_order_acquire); }
    std::uint64_t dropped_samples() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    struct Slot {
        std::size_t at = 0;
        std::size_t size = 0;
    };

    // Where a block of `size` samples can go, or npos when it cannot.
    std::size_t place(std::size_t size, std::uint64_t head, std::uint64_t tail) const;

    // Left untouched until used: a queue sized for a long stall costs memory only in one.
    std::size_t sample_capacity_;
    std::unique_ptr<float[]> samples_;
    std::vector<Slot> blocks_;
    std::size_t write_at_ = 0; // producer only: the end of the newest block
    std::atomic<std::uint64_t> block_head_{0};
    std::atomic<std::uint64_t> block_tail_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace lumaro
