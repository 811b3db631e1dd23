/*
 * Counts AI calls in flight under one mutex, in total and per account. Each successful take is
 * paired with one give_back, made by the Slot's destructor.
 */
#include "ai_call_slots.h"

namespace cloud {

AiCallSlots::Slot::~Slot() {
    // Null after a move, so only the final owner gives back.
    if (slots_) {
        slots_->give_back(user_id_);
    }
}

std::optional<AiCallSlots::Slot> AiCallSlots::take(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    std::size_t& mine = by_account_[user_id];
    if (taken_ >= overall_ || mine >= per_account_) {
        // Drops the zero entry that operator[] just made.
        if (mine == 0) {
            by_account_.erase(user_id);
        }
        return std::nullopt;
    }
    ++taken_;
    ++mine;
    return std::optional<Slot>(std::in_place, *this, user_id);
}

void AiCallSlots::give_back(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    --taken_;
    if (--by_account_[user_id] == 0) {
        by_account_.erase(user_id);
    }
}

} // namespace cloud
