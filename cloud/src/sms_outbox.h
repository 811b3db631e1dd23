#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace cloud {

// Stands in for a text-message gateway: each code is appended to an owner-only file inside the
// data folder, where the developer (or a test) reads it. Codes go nowhere else.
class SmsOutbox {
  public:
    explicit SmsOutbox(std::filesystem::path file) : file_(std::move(file)) {}
    bool deliver(const std::string& phone, const std::string& code, std::int64_t expires_at_ms,
                 std::string& error) const;
    std::optional<std::string> latest_code(const std::string& phone, std::int64_t now_ms) const;
    // Rewrites the outbox without the phone's lines (its account was purged).
    bool forget(const std::string& phone, std::string& error) const;
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    // Keeps a rewrite from losing a line appended meanwhile.
    mutable std::mutex mutex_;
};

} // namespace cloud
