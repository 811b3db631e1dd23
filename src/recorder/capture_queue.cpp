/*
 * The producer alone stores block_head_ and the consumer alone block_tail_; both only grow, and
 * their difference is the number of blocks waiting. push asks place for an offset, copies the
 * samples there, fills the slot and only then moves the head. pop_front moves the tail, and that
 * store is what lets place hand the same room out again.
 */
#include "recorder/capture_queue.h"

#include <algorithm>
#include <cstring>

namespace lumaro {

namespace {

constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

} // namespace

CaptureQueue::CaptureQueue(std::size_t sample_capacity, std::size_t block_capacity)
    : sample_capacity_(std::max<std::size_t>(sample_capacity, 1)),
      samples_(std::make_unique_for_overwrite<float[]>(sample_capacity_)),
      blocks_(std::max<std::size_t>(block_capacity, 1)) {}

std::size_t CaptureQueue::place(std::size_t size, std::uint64_t head, std::uint64_t tail) const {
    const std::size_t cap = sample_capacity_;
    if (size > cap || head - tail >= blocks_.size())
        return kNowhere;
    if (head == tail)
        return 0;
    // Blocks are never empty, so the newest ends after the oldest starts exactly when the
    // stored samples do not wrap around the end.
    const std::size_t oldest = blocks_[tail % blocks_.size()].at;
    // With 10 samples, two blocks of 4 at 0 and 4, and the first popped, oldest is 4 and write_at_
    // is 8. A third block of 4 does not fit in the last 2 samples, so it goes to 0. write_at_ is
    // then 4 too: equal offsets mean no gap is left.
    if (write_at_ > oldest) {
        if (size <= cap - write_at_)
            return write_at_;
        return size <= oldest ? 0 : kNowhere;
    }
    return size <= oldest - write_at_ ? write_at_ : kNowhere;
}

bool CaptureQueue::push(std::span<const float> block) {
    if (block.empty())
        return true;
    const std::uint64_t head = block_head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = block_tail_.load(std::memory_order_acquire);
    const std::size_t at = place(block.size(), head, tail);
    if (at == kNowhere) {
        dropped_.fetch_add(block.size(), std::memory_order_relaxed);
        return false;
    }
    std::memcpy(&samples_[at], block.data(), block.size() * sizeof(float));
    blocks_[head % blocks_.size()] = {at, block.size()};
    write_at_ = at + block.size();
    // Stored last, with release: a consumer that acquires this head also sees the samples and the
    // slot.
    block_head_.store(head + 1, std::memory_order_release);
    return true;
}

std::span<const float> CaptureQueue::front() const {
    const std::uint64_t tail = block_tail_.load(std::memory_order_relaxed);
    if (tail == block_head_.load(std::memory_order_acquire))
        return {};
    const Slot& slot = blocks_[tail % blocks_.size()];
    return {&samples_[slot.at], slot.size};
}

void CaptureQueue::pop_front() {
    const std::uint64_t tail = block_tail_.load(std::memory_order_relaxed);
    if (tail != block_head_.load(std::memory_order_acquire))
        block_tail_.store(tail + 1, std::memory_order_release);
}

} // namespace lumaro
