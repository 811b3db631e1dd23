#pragma once

#include "support/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace lumaro {

// Owns one file descriptor and closes it when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();
    // Closes now and reports a failed close, which can be the first sign of a lost write.
    Result<void> close_checked();

  private:
    int fd_ = -1;
};

// Writes every byte, retrying short and interrupted writes; a write that takes nothing is
// an I/O error.
std::error_code write_fully(int fd, std::span<const std::uint8_t> data);
// The same, with the error as the I/O error text.
Result<void> write_all(int fd, std::span<const std::uint8_t> data);

// Whether the text can reach a system call whole: a NUL byte would silently cut it short.
inline bool fits_c_path(const std::string& path) {
    return path.find('\0') == std::string::npos;
}

} // namespace lumaro
