#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lumaro {

// The folder the user last chose in a save or folder dialog, for each kind of file, so the
// next dialog for that kind opens there. Kept for as long as the program runs.
class LastFolders {
  public:
    void remember(const std::string& kind, std::string folder) {
        std::lock_guard lock(mutex_);
        folders_[kind] = std::move(folder);
    }
    std::optional<std::string> last(const std::string& kind) const {
        std::lock_guard lock(mutex_);
        auto it = folders_.find(kind);
        if (it == folders_.end())
            return std::nullopt;
        return it->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> folders_;
};

} // namespace lumaro
