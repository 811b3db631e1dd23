/*
 * Saves, finds and deletes image files in one folder. Saving makes up a fresh random name and
 * hands it back for the caller to keep; removal goes through the same name check as lookup, so a
 * name that fails it deletes nothing.
 */
#include "media_store.h"

#include "crypto.h"
#include "image_sniff.h"
#include "private_files.h"

namespace cloud {

std::optional<std::string> MediaStore::save(std::string_view bytes, const std::string& extension,
                                            std::string& error) const {
    const std::string name = random_hex_id() + "." + extension;
    if (!write_private_file(dir_ / name, bytes, error)) {
        return std::nullopt;
    }
    return name;
}

void MediaStore::remove(const std::string& name) const {
    if (auto path = path_of(name)) {
        // The error code overload keeps a file that is already gone from throwing.
        std::error_code ec;
        std::filesystem::remove(*path, ec);
    }
}

std::optional<std::filesystem::path> MediaStore::path_of(std::string_view name) const {
    if (!media_name_type(name)) {
        return std::nullopt;
    }
    return dir_ / std::string(name);
}

std::string MediaStore::url_of(const std::string& name) {
    return name.empty() ? std::string() : "/v1/media/" + name;
}

} // namespace cloud
