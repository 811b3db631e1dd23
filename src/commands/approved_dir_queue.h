#pragma once

#include "platform/fd_io.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace lumaro {

// Folders the user chose in a save or folder dialog, each approving writes below it for two
// hours. The oldest stands first; a push beyond the capacity drops it.
class ApprovedDirQueue {
  public:
    using Clock = std::chrono::steady_clock;
    using ClockSource = std::function<Clock::time_point()>;
    static constexpr std::size_t kCapacity = 32;
    static constexpr std::chrono::seconds kLifetime{7200};

    explicit ApprovedDirQueue(ClockSource now = Clock::now) : now_(std::move(now)) {}

    // Records `dir` as the dialog reported it, with the folder it names now held open: its
    // path is resolved again when a write is checked, and must still lead to that folder.
    void remember(std::string dir);

    // Removes expired entries, then whether any remaining one contains `canonical_parent`
    // (as the folder's canonical form). An entry whose folder no longer resolves, or resolves
    // to another folder than the one approved (moved away and replaced by a link, say), is
    // skipped and kept.
    bool approves(std::string_view canonical_parent);

    std::size_t size() const;

  private:
    struct ApprovedDir {
        std::string dir;
        Clock::time_point approved_at;
        UniqueFd folder; // invalid when the folder could not be opened: it approves nothing
    };

    void drop_expired(Clock::time_point now);

    ClockSource now_;
    mutable std::mutex mutex_;
    std::deque<ApprovedDir> entries_;
};

// The one queue of this process, shared by the dialogs and the writes.
ApprovedDirQueue& approved_dirs();

// Whether the canonical folder `inner` is `outer` or lies below it, by whole components.
bool folder_contains(std::string_view outer, std::string_view inner);

} // namespace lumaro
