#pragma once

#include "platform/replace_file.h"
#include "support/result.h"

#include <cstdint>
#include <span>
#include <string>

namespace lumaro {

enum class NewFile { created, name_taken };

// Creates `path` only when nothing stands there (a file, a folder or a link, even a dangling
// one, all count as taken) and writes `data` to it. A failed write removes the new file again.
// Errors are the I/O error text.
Result<NewFile> create_new_file(const std::string& path, std::span<const std::uint8_t> data);

// The same for the file `name` inside the open folder `folder_fd`.
Result<NewFile> create_new_file_at(int folder_fd, const std::string& name,
                                   std::span<const std::uint8_t> data);

// The same, with the content written by `fill` into the new file's descriptor, for content
// that is copied from elsewhere rather than held.
Result<NewFile> create_new_file_with(int folder_fd, const std::string& name, const FileFill& fill);

} // namespace lumaro
