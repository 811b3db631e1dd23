#pragma once

#include <cstddef>
#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace lumaro {

// A file opened for writing, closed when it goes out of scope.
class OutputFile {
  public:
    enum class Create {
        truncate,  // an existing file is emptied
        exclusive, // an existing file (or link) is an error
    };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    std::error_code open(const std::filesystem::path& path, Create how, mode_t mode = 0644);
    // Writes every byte, retrying interrupted and partial writes.
    std::error_code write(const void* data, std::size_t size);
    // Reports the close itself, which can be where a write error shows.
    std::error_code close();

  private:
    int fd_ = -1;
};

} // namespace lumaro
