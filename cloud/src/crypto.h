#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cloud {

// Bytes from the system's random source.
std::string random_bytes(std::size_t count);
// A uniformly drawn number of `digits` decimal digits, zero padded.
std::string random_digits(int digits);
// 128 random bits as 32 lower-case hex digits.
std::string random_hex_id();

std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string to_hex(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view hex);
std::string base64url(std::string_view bytes);
bool constant_time_equal(std::string_view a, std::string_view b);

// AES-256-GCM; the result is nonce ‖ ciphertext ‖ tag. `key` must be 32 bytes.
std::string seal(std::string_view key, std::string_view plain);
std::optional<std::string> open_sealed(std::string_view key, std::string_view sealed);

// Incremental SHA-256 for streamed uploads.
class Sha256Stream {
  public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void update(std::string_view data);
    std::string hex_digest();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace cloud
