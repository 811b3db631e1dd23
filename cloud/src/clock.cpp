/*
 * Reads the system clock and, when an offset file is set, adds the seconds found in it; a missing
 * or unreadable file shifts nothing.
 */
#include "clock.h"

#include <chrono>
#include <fstream>

namespace cloud {

Clock::Clock(std::optional<std::filesystem::path> offset_file)
    : offset_file_(std::move(offset_file)) {}

std::int64_t Clock::now_ms() const {
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    if (!offset_file_) {
        return real;
    }
    std::ifstream in(*offset_file_);
    std::int64_t offset_s = 0;
    // A number out of range leaves an extreme value behind, so every failed read is set back to 0.
    if (!(in >> offset_s)) {
        offset_s = 0;
    }
    return real + offset_s * 1000;
}

} // namespace cloud
