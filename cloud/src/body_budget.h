#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace cloud {

// The memory that bodies being received may hold, counted by the bytes that have arrived (a
// head that only declares a size costs nothing), with a share for each account so that one
// account's bodies leave room for everyone else's.
class BodyBudget {
  public:
    BodyBudget(std::size_t bytes, std::size_t per_account) : bytes_(bytes), share_(per_account) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // False when the bytes fit neither the budget nor the account's share; nothing is taken.
    bool take(std::int64_t account, std::size_t bytes);
    void give_back(std::int64_t account, std::size_t bytes);

  private:
    std::size_t bytes_;
    std::size_t share_;
    std::mutex mutex_;
    std::size_t used_ = 0;
    std::unordered_map<std::int64_t, std::size_t> by_account_;
};

} // namespace cloud
