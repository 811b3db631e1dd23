/*
 * Passes replies between two processes through a ring of bytes with a table of slots in front. The
 * writer reserves room, the caller fills it through bytes_of, and publish makes the slot ready;
 * collect_reply claims the slot, copies the bytes and frees it. The state word orders these steps
 * across the processes, while the writer's own queue, live_, records which room is in use. Room
 * comes back only when the next reserve runs reclaim, oldest reply first.
 */
#include "support/reply_ring.h"

#include "support/text_checks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace lumaro {

namespace {

// A slot's state word is the only one both processes write.
enum SlotState : std::uint64_t { kFree = 0, kReady = 1, kCopying = 2 };

// The first three fields may be read only after the state has been moved from ready to copying,
// since the writer fills them before it stores ready.
struct Slot {
    std::uint64_t token;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint64_t state;
};
static_assert(sizeof(Slot) * kReplySlots <= kReplyRingHeaderBytes);
// An atomic that needed a lock would take one private to each process, which could not guard
// shared memory.
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free,
              "the slots are shared between processes");

// Replies leave the queue only at its front, so live tokens are consecutive, and at most 64 of
// them never share a slot. Token 69 reuses slot 5 after token 5 has left.
std::atomic_ref<std::uint64_t> word(std::span<std::byte> region, std::uint64_t token,
                                    std::uint64_t Slot::*field) {
    auto* slots = reinterpret_cast<Slot*>(region.data());
    return std::atomic_ref<std::uint64_t>(slots[token % kReplySlots].*field);
}

// A region no larger than the header gives 0 and not an unsigned wrap-around; reserve and
// collect_reply then return nothing.
std::uint64_t capacity_of(std::span<std::byte> region) {
    return region.size() > kReplyRingHeaderBytes ? region.size() - kReplyRingHeaderBytes : 0;
}

} // namespace

std::string reply_token_text(std::uint64_t token) {
    return std::to_string(token);
}

std::optional<std::uint64_t> parse_reply_token(std::string_view text) {
    return parse_decimal(text);
}

ReplyRingWriter::ReplyRingWriter(std::span<std::byte> region, std::uint64_t first_token,
                                 std::uint64_t max_piece, Clock::duration hold, std::uint64_t kept)
    : region_(region), capacity_(capacity_of(region)), max_piece_(max_piece), hold_(hold),
      kept_(kept), next_token_(first_token) {
    for (std::uint64_t i = 0; capacity_ > 0 && i < kReplySlots; ++i)
        word(region_, i, &Slot::state).store(kFree, std::memory_order_relaxed);
}

// Stops at the first reply still in use, because the ring tracks one tail: a later reply already
// collected keeps its room until those before it go. A cancelled reply never reached its slot, so
// it is dropped without looking there.
void ReplyRingWriter::reclaim(Clock::time_point now) {
    while (!live_.empty()) {
        Reply& oldest = live_.front();
        if (oldest.stage == Reply::Stage::filling)
            return;
        if (oldest.stage == Reply::Stage::published) {
            auto state = word(region_, oldest.place.token, &Slot::state);
            // Acquire pairs with the collector's release store of free, so its copy has ended
            // before these bytes are written again.
            std::uint64_t seen = state.load(std::memory_order_acquire);
            bool gone = seen == kFree;
            // A failed exchange puts the current state in seen. Free means the reply was collected
            // just now, so it is gone as well; copying means the collector got there first.
            if (!gone && seen == kReady && now >= oldest.deadline)
                gone = state.compare_exchange_strong(seen, kFree, std::memory_order_acq_rel) ||
                       seen == kFree;
            // A copy never takes a whole hold: a slot still busy after two is given up.
            if (!gone && now >= oldest.deadline + hold_) {
                state.store(kFree, std::memory_order_release);
                gone = true;
            }
            if (!gone)
                return;
        }
        live_.pop_front();
    }
}

std::optional<ReplyPlace> ReplyRingWriter::reserve(std::uint64_t wanted, Clock::time_point now) {
    reclaim(now);
    const std::uint64_t want = std::min({wanted, max_piece_, capacity_});
    if (want == 0 || live_.size() >= kReplySlots)
        return std::nullopt;
    // Taken before the new reply joins the queue, as the idle step below needs it again.
    const bool drained = live_.empty();
    // Nothing in use: start over where the pages are backed already.
    if (drained && head_ % capacity_ != 0)
        head_ += capacity_ - head_ % capacity_;
    // Positions only grow and are reduced modulo the capacity for an offset, so head minus tail is
    // the room in use, even across the ring's end.
    const std::uint64_t tail = live_.empty() ? head_ : live_.front().position;
    const std::uint64_t free = capacity_ - (head_ - tail);
    const std::uint64_t to_end = capacity_ - head_ % capacity_;
    // A reply never wraps: it goes at the head, or at the start of the ring after it.
    const std::uint64_t at_head = std::min(free, to_end);
    const std::uint64_t at_start = free > to_end ? free - to_end : 0;
    std::uint64_t position = head_;
    std::uint64_t length = std::min(want, at_head);
    // With capacity 1000, head 1900 and tail 1400, 100 bytes are free at the head and 400 at the
    // start. A want of 300 moves to position 2000, offset 0. The 100 skipped bytes count as used
    // until the replies before them leave.
    if (length < want && at_start > at_head) {
        position = head_ + to_end;
        length = std::min(want, at_start);
    }
    if (length == 0)
        return std::nullopt;
    const ReplyPlace place{next_token_++, position % capacity_, length};
    live_.push_back({place, position});
    head_ = position + length;
    const std::uint64_t end = place.offset + length;
    const std::uint64_t idle_from = std::max(kept_, end);
    // On a restart the reply lies at offset 0, so backed bytes past both it and the kept part are
    // idle. With kept 100, backed end 700 and a reply of 250, bytes 250 to 700 are handed out.
    if (drained && backed_end_ > idle_from) {
        idle_.push_back({idle_from, backed_end_ - idle_from});
        backed_end_ = end;
    }
    backed_end_ = std::max(backed_end_, end);
    return place;
}

std::span<std::byte> ReplyRingWriter::bytes_of(const ReplyPlace& place) const {
    return region_.subspan(kReplyRingHeaderBytes + place.offset, place.length);
}

// Matches only replies still being filled, so a second publish, or a publish after cancel, changes
// nothing.
ReplyRingWriter::Reply* ReplyRingWriter::find(const ReplyPlace& place) {
    for (auto& reply : live_)
        if (reply.place == place && reply.stage == Reply::Stage::filling)
            return &reply;
    return nullptr;
}

void ReplyRingWriter::publish(const ReplyPlace& place, Clock::time_point now) {
    Reply* reply = find(place);
    if (reply == nullptr)
        return;
    reply->stage = Reply::Stage::published;
    reply->deadline = now + hold_;
    word(region_, place.token, &Slot::token).store(place.token, std::memory_order_relaxed);
    word(region_, place.token, &Slot::offset).store(place.offset, std::memory_order_relaxed);
    word(region_, place.token, &Slot::length).store(place.length, std::memory_order_relaxed);
    // Release makes the three relaxed stores above visible to whoever sees ready, along with the
    // bytes the caller wrote.
    word(region_, place.token, &Slot::state).store(kReady, std::memory_order_release);
}

void ReplyRingWriter::cancel(const ReplyPlace& place) {
    // Only marks the reply; reclaim returns its room once it is the oldest.
    if (Reply* reply = find(place))
        reply->stage = Reply::Stage::cancelled;
}

std::optional<std::uint64_t> collect_reply(std::span<std::byte> region, std::uint64_t token,
                                           std::span<std::byte> into) {
    const std::uint64_t capacity = capacity_of(region);
    if (capacity == 0)
        return std::nullopt;
    auto state = word(region, token, &Slot::state);
    std::uint64_t expected = kReady;
    // One exchange settles the race with another collector and with reclaim's revocation: whoever
    // moves the state away from ready wins.
    if (!state.compare_exchange_strong(expected, kCopying, std::memory_order_acq_rel))
        return std::nullopt;
    // Read once into locals, so the values checked are the ones the copy uses.
    const std::uint64_t slot_token = word(region, token, &Slot::token).load();
    const std::uint64_t offset = word(region, token, &Slot::offset).load();
    const std::uint64_t length = word(region, token, &Slot::length).load();
    // The offset is tested first, so capacity - offset cannot wrap below zero.
    if (slot_token != token || offset > capacity || length > capacity - offset ||
        length > into.size()) {
        // Another reply's slot, or no room for it: it stays for its own collector.
        state.store(kReady, std::memory_order_release);
        return std::nullopt;
    }
    std::memcpy(into.data(), region.data() + kReplyRingHeaderBytes + offset, length);
    state.store(kFree, std::memory_order_release);
    return length;
}

} // namespace lumaro
