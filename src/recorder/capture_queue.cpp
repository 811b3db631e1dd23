#include "recorder/capture_queue.h"

#include <algorithm>
#include <cstring>

namespace lumaro {

CaptureQueue::CaptureQueue(std::size_t sample_capacity, std::size_t block_capacity)
    : samples_(std::max<std::size_t>(sample_capacity, 1)),
      blocks_(std::max<std::size_t>(block_capacity, 1)) {}

bool CaptureQueue::push(std::span<const float> block) {
    const std::uint64_t head = sample_head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = sample_tail_.load(std::memory_order_acquire);
    const std::uint64_t bhead = block_head_.load(std::memory_order_relaxed);
    const std::uint64_t btail = block_tail_.load(std::memory_order_acquire);
    const std::size_t cap = samples_.size();
    if (block.size() > cap - (head - tail) || bhead - btail >= blocks_.size() ||
        block.size() > UINT32_MAX) {
        dropped_.fetch_add(block.size(), std::memory_order_relaxed);
        return false;
    }
    const std::size_t at = head % cap;
    const std::size_t first = std::min(block.size(), cap - at);
    std::memcpy(&samples_[at], block.data(), first * sizeof(float));
    std::memcpy(samples_.data(), block.data() + first, (block.size() - first) * sizeof(float));
    blocks_[bhead % blocks_.size()] = static_cast<std::uint32_t>(block.size());
    sample_head_.store(head + block.size(), std::memory_order_release);
    block_head_.store(bhead + 1, std::memory_order_release);
    return true;
}

bool CaptureQueue::pop(std::vector<float>& out) {
    const std::uint64_t btail = block_tail_.load(std::memory_order_relaxed);
    if (btail == block_head_.load(std::memory_order_acquire))
        return false;
    const std::size_t n = blocks_[btail % blocks_.size()];
    const std::uint64_t tail = sample_tail_.load(std::memory_order_relaxed);
    const std::size_t cap = samples_.size();
    const std::size_t at = tail % cap;
    const std::size_t first = std::min(n, cap - at);
    out.resize(n);
    std::memcpy(out.data(), &samples_[at], first * sizeof(float));
    std::memcpy(out.data() + first, samples_.data(), (n - first) * sizeof(float));
    sample_tail_.store(tail + n, std::memory_order_release);
    block_tail_.store(btail + 1, std::memory_order_release);
    return true;
}

} // namespace lumaro
