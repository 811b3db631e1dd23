#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace cloud {

// Wall-clock time in milliseconds. Tests start the server with a file holding an offset in
// seconds, read at every call, so they can move time forward while the process runs.
class Clock {
  public:
    explicit Clock(std::optional<std::filesystem::path> offset_file = std::nullopt);
    std::int64_t now_ms() const;
    std::int64_t now_s() const { return now_ms() / 1000; }

  private:
    std::optional<std::filesystem::path> offset_file_;
};

} // namespace cloud
