/*
 * Wraps the system random source and OpenSSL for random codes and ids, hashes, text encodings and
 * authenticated encryption. sha256() and hmac_sha256() return raw bytes, which to_hex() or
 * base64url() make printable. seal() writes nonce, ciphertext and tag as one string, and
 * open_sealed() splits it by the same two constants. Sha256Stream hashes data that arrives in
 * pieces. Most OpenSSL failures throw, while input that cannot be decoded or opened gives nullopt.
 */
#include "crypto.h"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdexcept>
#include <sys/random.h>

namespace cloud {

namespace {

// Both sizes are part of the sealed layout, so changing one makes existing sealed data unreadable.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // getrandom may deliver fewer bytes than asked, hence the loop over the unfilled part.
        const ssize_t got = getrandom(out.data() + filled, count - filled, 0);
        if (got < 0) {
            throw std::runtime_error("system random source unavailable");
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

// digits must be 1 to 9: ten would overflow the 32-bit limit, and zero would make the padding
// length negative. For 6 digits the limit is 1000000 and the bound 4294000000; draws from there up
// are repeated, as they would favour the low values.
std::string random_digits(int digits) {
    std::uint32_t limit = 1;
    for (int i = 0; i < digits; ++i) {
        limit *= 10;
    }
    // Rejection sampling keeps every value equally likely.
    const std::uint32_t bound = UINT32_MAX - UINT32_MAX % limit;
    std::uint32_t value = 0;
    do {
        const std::string raw = random_bytes(sizeof value);
        value = 0;
        for (unsigned char c : raw) {
            value = (value << 8) | c;
        }
    } while (value >= bound);
    std::string text = std::to_string(value % limit);
    // Leading zeros keep the length fixed: 42 with 6 digits becomes "000042".
    return std::string(static_cast<std::size_t>(digits) - text.size(), '0') + text;
}

// 16 random bytes give 32 hex characters.
std::string random_hex_id() {
    return to_hex(random_bytes(16));
}

std::string sha256(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("sha256 failed");
    }
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes_of(data), data.size(),
             digest, &length) == nullptr) {
        throw std::runtime_error("hmac failed");
    }
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters: a plain char of 0x80 or more may be negative and would index
    // outside the table.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

// Accepts only lower-case digits, the form to_hex() writes; upper case gives nullopt. Empty input
// gives an empty string.
std::optional<std::string> from_hex(std::string_view hex) {
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // "2f" gives 2 * 16 + 15 = 47.
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

// Leaves out the padding: a remainder of one byte becomes two characters and one of two bytes
// three, so a 32-byte digest takes 43 characters.
std::string base64url(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63],
                kAlphabet[n & 63]};
    }
    if (bytes.size() - i == 1) {
        const std::uint32_t n = at(i) << 16;
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63]};
    } else if (bytes.size() - i == 2) {
        const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63]};
    }
    return out;
}

// Different lengths return at once; for equal lengths the time does not depend on where the bytes
// differ.
bool constant_time_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The key must be 32 bytes long: AES-256 reads that many from the pointer and is not told the
// length. The result is 28 bytes longer than the plain text, so 10 bytes become 38.
std::string seal(std::string_view key, std::string_view plain) {
    // Drawn anew for each call, since GCM loses its protection when a nonce is used twice with the
    // same key.
    const std::string nonce = random_bytes(kNonceBytes);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string out(nonce.size() + plain.size() + kTagBytes, '\0');
    auto* cipher = reinterpret_cast<unsigned char*>(out.data() + nonce.size());
    int written = 0;
    int final_written = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) !=
            1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &written, bytes_of(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + written, &final_written) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            cipher + written + final_written) != 1) {
        throw std::runtime_error("encryption failed");
    }
    out.replace(0, nonce.size(), nonce);
    return out;
}

std::optional<std::string> open_sealed(std::string_view key, std::string_view sealed) {
    // Keeps the subtractions below from wrapping; exactly 28 bytes is a sealed empty text.
    if (sealed.size() < kNonceBytes + kTagBytes) {
        return std::nullopt;
    }
    const std::string_view nonce = sealed.substr(0, kNonceBytes);
    const std::string_view cipher =
        sealed.substr(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    // Copied because the OpenSSL call takes a pointer to non-const data.
    std::string tag(sealed.substr(sealed.size() - kTagBytes));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    std::string plain(cipher.size(), '\0');
    int written = 0;
    int final_written = 0;
    // The tag must be set before the final step, which verifies it. A wrong key or a changed byte
    // fails there, and the decrypted bytes are discarded without being returned.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes_of(key), bytes_of(nonce)) !=
            1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                          bytes_of(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written,
                            &final_written) != 1) {
        return std::nullopt;
    }
    return plain;
}

struct Sha256Stream::Impl {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : impl_(std::make_unique<Impl>()) {
    if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("sha256 failed");
    }
}

// Defined here because destroying impl_ needs the complete Impl type.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view data) {
    EVP_DigestUpdate(impl_->ctx.get(), data.data(), data.size());
}

// Finishes the context, so call it once, after the last update(). The result is the same as
// to_hex(sha256()) over all the pieces joined.
std::string Sha256Stream::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(impl_->ctx.get(), digest, &length);
    return to_hex(std::string_view(reinterpret_cast<char*>(digest), length));
}

} // namespace cloud
