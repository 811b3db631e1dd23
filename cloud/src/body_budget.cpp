/*
 * Keeps a count of body bytes in total and per account under one mutex. take adds to both or to
 * neither, and give_back expects amounts that take granted.
 */
#include "body_budget.h"

namespace cloud {

bool BodyBudget::take(std::int64_t account, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    std::size_t& held = by_account_[account];
    if (used_ + bytes > bytes_ || held + bytes > share_) {
        // Removes the zero entry operator[] made for the lookup.
        if (held == 0) {
            by_account_.erase(account);
        }
        return false;
    }
    held += bytes;
    used_ += bytes;
    return true;
}

void BodyBudget::give_back(std::int64_t account, std::size_t bytes) {
    if (bytes == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    const auto it = by_account_.find(account);
    if (it == by_account_.end()) {
        return;
    }
    used_ -= bytes;
    // Accounts holding nothing leave the map, so it does not keep growing.
    if ((it->second -= bytes) == 0) {
        by_account_.erase(it);
    }
}

} // namespace cloud
