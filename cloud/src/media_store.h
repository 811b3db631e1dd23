#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cloud {

// Avatars and logos on disk under server-made random names; public addresses are
// "/v1/media/<name>".
class MediaStore {
  public:
    explicit MediaStore(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::optional<std::string> save(std::string_view bytes, const std::string& extension,
                                    std::string& error) const;
    void remove(const std::string& name) const;
    // Only names that pass the media-name check map to a path.
    std::optional<std::filesystem::path> path_of(std::string_view name) const;
    static std::string url_of(const std::string& name);

  private:
    std::filesystem::path dir_;
};

} // namespace cloud
