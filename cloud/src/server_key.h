#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cloud {

// The per-installation secret: made at first start, kept in an owner-only file, used to sign
// stream addresses and to encrypt users' AI keys. Nothing of it is built into the program.
class ServerKey {
  public:
    static std::optional<ServerKey> load_or_create(const std::filesystem::path& file,
                                                   std::string& error);
    // A separate 32-byte key per purpose, so one use cannot be turned against another.
    std::string derive(const std::string& purpose) const;

  private:
    explicit ServerKey(std::string secret) : secret_(std::move(secret)) {}
    std::string secret_;
};

} // namespace cloud
