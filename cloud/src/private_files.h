#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cloud {

// Creates `dir` (and parents) and narrows it to the owner (mode 0700).
bool make_private_dir(const std::filesystem::path& dir, std::string& error);
// Writes a new file readable by the owner only, through a temporary name and a rename, so
// readers never see half a file. On failure errno tells why.
bool write_private_file(const std::filesystem::path& file, std::string_view bytes,
                        std::string& error);
// Appends one line to an owner-only file; refuses symbolic links.
bool append_private_line(const std::filesystem::path& file, std::string_view line,
                         std::string& error);
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

} // namespace cloud
