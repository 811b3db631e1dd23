/*
 * Counts running uploads under one mutex, in total and by account, so each successful `try_take`
 * needs one `release`.
 */
#include "upload_slots.h"

#include <algorithm>

namespace cloud {

bool UploadSlots::try_take(std::int64_t account) {
    std::lock_guard lock(mutex_);
    std::size_t& held = by_account_[account];
    // The floor of 1 matters with a single slot, where half rounds down to 0.
    if (taken_ >= slots_ || held >= std::max<std::size_t>(1, slots_ / 2)) {
        // The lookup above created a zero entry for a new account; a refusal takes it out again.
        if (held == 0) {
            by_account_.erase(account);
        }
        return false;
    }
    ++held;
    ++taken_;
    return true;
}

void UploadSlots::release(std::int64_t account) {
    std::lock_guard lock(mutex_);
    const auto it = by_account_.find(account);
    if (it == by_account_.end()) {
        return;
    }
    --taken_;
    if (--it->second == 0) {
        by_account_.erase(it);
    }
}

} // namespace cloud
