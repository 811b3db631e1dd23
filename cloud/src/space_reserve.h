#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>

namespace cloud {

// Holds some of the data folder's disk in a file of its own. Once the disk is nearly full the
// file is given back, so the writes that must go on (sign-in of an existing account, token
// renewal, purges) can still write; other writes are refused until the file can be taken
// again, so they cannot eat what those were given.
class SpaceReserve {
  public:
    SpaceReserve(std::filesystem::path file, std::uint64_t bytes);
    SpaceReserve(const SpaceReserve&) = delete;
    SpaceReserve& operator=(const SpaceReserve&) = delete;

    // Before a write that must go on while the disk is full.
    void before_essential_write();
    // Before any other write: false while the reserve is given back and the disk has no room to
    // take it again.
    bool before_write();

  private:
    bool take_back();
    bool allocate();
    std::uint64_t free_bytes() const;

    std::filesystem::path file_;
    std::uint64_t bytes_;
    std::mutex mutex_;
    bool held_ = false;
};

} // namespace cloud
