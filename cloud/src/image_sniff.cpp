/*
 * Maps image content or a stored file name to one of three known types. Both functions return
 * copies of the same constants, so extension and MIME type always agree.
 */
#include "image_sniff.h"

#include "text_rules.h"

namespace cloud {

namespace {

const ImageType kJpeg{"jpg", "image/jpeg"};
const ImageType kPng{"png", "image/png"};
const ImageType kWebp{"webp", "image/webp"};

} // namespace

std::optional<ImageType> sniff_image(std::string_view b) {
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") {
        return kJpeg;
    }
    if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) {
        return kPng;
    }
    // Bytes 4 to 7 hold the RIFF size, which varies and is skipped.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") {
        return kWebp;
    }
    return std::nullopt;
}

std::optional<ImageType> media_name_type(std::string_view name) {
    const auto dot = name.rfind('.');
    // Splits at the last dot; a name without one is rejected.
    if (dot == std::string_view::npos || !is_safe_id(name.substr(0, dot), 64)) {
        return std::nullopt;
    }
    const std::string_view ext = name.substr(dot + 1);
    for (const ImageType* type : {&kJpeg, &kPng, &kWebp}) {
        if (ext == type->extension) {
            return *type;
        }
    }
    return std::nullopt;
}

} // namespace cloud
