#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lumaro {

// Hands blocks from the capture thread to the writer thread without locks or allocation
// on the capture side: one producer, one consumer, fixed capacity.
class CaptureQueue {
  public:
    CaptureQueue(std::size_t sample_capacity, std::size_t block_capacity);

    // Producer: copies the block in; false when it does not fit (the block is dropped and
    // counted).
    bool push(std::span<const float> block);
    // Consumer: the oldest block, copied into `out`; false when none is waiting.
    bool pop(std::vector<float>& out);

    std::uint64_t pushed_blocks() const { return block_head_.load(std::memory_order_acquire); }
    std::uint64_t dropped_samples() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    std::vector<float> samples_;
    std::vector<std::uint32_t> blocks_;
    std::atomic<std::uint64_t> sample_head_{0};
    std::atomic<std::uint64_t> sample_tail_{0};
    std::atomic<std::uint64_t> block_head_{0};
    std::atomic<std::uint64_t> block_tail_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace lumaro
