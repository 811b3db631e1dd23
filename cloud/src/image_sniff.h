#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cloud {

struct ImageType {
    std::string extension; // "jpg", "png", "webp"
    std::string mime_type;
};

// Decides by the leading bytes only; the declared type of an upload is never trusted.
std::optional<ImageType> sniff_image(std::string_view bytes);
// The type of a stored media name; nullopt unless the name is one the server could have made.
std::optional<ImageType> media_name_type(std::string_view name);

} // namespace cloud
