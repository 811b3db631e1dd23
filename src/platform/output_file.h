#pragma once

#include <cstddef>
#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace lumaro {

// A new file opened for writing, closed when it goes out of scope.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Creates the file; an existing file or link of that name is an error, never written through.
    std::error_code create(const std::filesystem::path& path, mode_t mode = 0644);
    // Writes every byte, retrying interrupted and partial writes.
    std::error_code write(const void* data, std::size_t size);
    // Reports the close itself, which can be where a write error shows.
    std::error_code close();

  private:
    int fd_ = -1;
};

} // namespace lumaro
