#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace cloud {

// The few uploads streamed at once, shared between accounts: one account may hold at most
// half of them, so its slow uploads cannot keep every other account's out.
class UploadSlots {
  public:
    explicit UploadSlots(std::size_t slots) : slots_(slots) {}
    UploadSlots(const UploadSlots&) = delete;
    UploadSlots& operator=(const UploadSlots&) = delete;

    bool try_take(std::int64_t account);
    void release(std::int64_t account);

  private:
    std::size_t slots_;
    std::mutex mutex_;
    std::size_t taken_ = 0;
    std::unordered_map<std::int64_t, std::size_t> by_account_;
};

} // namespace cloud
