#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <system_error>
#include <vector>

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
    // Writes every byte of `data` and leaves it empty, whether or not that succeeds. What is
    // written is handed back to the system as it goes, so a large buffer is not held twice
    // and the file's pages can take the memory just freed rather than memory never touched,
    // which costs several times as much on a virtual machine.
    std::error_code write_consuming(std::vector<std::uint8_t>& data);
    // Reports the close itself, which can be where a write error shows.
    std::error_code close();

  private:
    int fd_ = -1;
};

} // namespace lumaro
