/*
 * Turns a machine id file into a stable GUID: the text is parsed strictly into 16 bytes, these key
 * an HMAC, and the first half of the digest is printed in GUID form. The same file content gives
 * the same result each time, and a failure at any step gives nullopt, not a partial id.
 */
#include "platform/machine_id.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace lumaro {

namespace {

// This program's application id (random, fixed forever: changing it changes every device id).
constexpr std::array<unsigned char, 16> kAppId = {0x5b, 0x1e, 0x93, 0x0c, 0x7a, 0x44, 0x4f, 0x21,
                                                  0x9d, 0x63, 0xe2, 0x08, 0xb5, 0x7f, 0x3a, 0xc6};

// Accepts 32 lower-case hex digits followed by nothing but newlines. The length is tested first,
// so the digit loop can index up to 31 without further checks.
std::optional<std::array<unsigned char, 16>> parse_machine_id(const std::string& text) {
    if (text.size() < 32)
        return std::nullopt;
    std::array<unsigned char, 16> id{};
    for (size_t i = 0; i < 16; ++i) {
        unsigned value = 0;
        for (size_t k = 0; k < 2; ++k) {
            const char c = text[2 * i + k];
            unsigned nibble;
            if (c >= '0' && c <= '9')
                nibble = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                nibble = static_cast<unsigned>(c - 'a' + 10);
            else
                return std::nullopt;
            // The first digit is the high one: "a7" gives 10, then 10 * 16 + 7 = 167.
            value = value * 16 + nibble;
        }
        id[i] = static_cast<unsigned char>(value);
    }
    for (size_t i = 32; i < text.size(); ++i)
        if (text[i] != '\n')
            return std::nullopt;
    return id;
}

} // namespace

std::optional<std::string> app_specific_machine_guid(const std::filesystem::path& machine_id_file) {
    std::ifstream in(machine_id_file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto id = parse_machine_id(text);
    if (!id)
        return std::nullopt;

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    // The machine id is the key and the application id the message; swapping them would change
    // every result. SHA-256 yields 32 bytes, of which the first 16 are used.
    if (HMAC(EVP_sha256(), id->data(), static_cast<int>(id->size()), kAppId.data(), kAppId.size(),
             digest, &digest_len) == nullptr ||
        digest_len < 16)
        return std::nullopt;
    // A version-4 UUID, as systemd makes application-specific ids.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10, so 0xE7 becomes 0xA7 and the fourth group
    // starts with 8, 9, A or B.
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);

    // 32 hex digits, 4 hyphens and the terminator.
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
                  digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14],
                  digest[15]);
    return std::string(out);
}

} // namespace lumaro
