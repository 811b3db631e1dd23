#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace cloud {

// Caps the calls to AI providers in flight, overall and per account, so that slow providers
// can hold only a few of the workers every other request needs.
class AiCallSlots {
  public:
    AiCallSlots(std::size_t overall, std::size_t per_account)
        : overall_(overall), per_account_(per_account) {}

    // Frees its slot when it goes.
    class Slot {
      public:
        Slot(AiCallSlots& slots, std::int64_t user_id) : slots_(&slots), user_id_(user_id) {}
        Slot(Slot&& other) noexcept : slots_(other.slots_), user_id_(other.user_id_) {
            other.slots_ = nullptr;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

      private:
        AiCallSlots* slots_;
        std::int64_t user_id_;
    };

    // A slot for one call, or nullopt when every slot (or every one of this account's) is taken.
    std::optional<Slot> take(std::int64_t user_id);

  private:
    void give_back(std::int64_t user_id);

    std::mutex mutex_;
    std::size_t overall_;
    std::size_t per_account_;
    std::size_t taken_ = 0;
    std::map<std::int64_t, std::size_t> by_account_;
};

} // namespace cloud
