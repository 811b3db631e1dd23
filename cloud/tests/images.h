#pragma once

#include <algorithm>
#include <string>

namespace cloud_test {

// Smallest byte strings that carry each format's signature, padded to `size`.
inline std::string image_bytes(const std::string& kind, std::size_t size = 64) {
    std::string head;
    if (kind == "jpeg") {
        head = "\xFF\xD8\xFF\xE0";
    } else if (kind == "png") {
        head = std::string("\x89PNG\r\n\x1A\n", 8);
    } else if (kind == "webp") {
        head = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
    } else if (kind == "gif") {
        head = "GIF89a";
    } else {
        head = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    }
    head.resize(std::max(size, head.size()), '\0');
    return head;
}

} // namespace cloud_test
