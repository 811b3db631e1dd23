#pragma once

#include "support/result.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace lumaro {

struct WavFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bit_depth = 0;
};

// One open segment file: a WAV header followed by the PCM appended so far.
class SegmentFile {
  public:
    // Creates "rec-{unix_ms}-{index}.wav" in `dir`, never over an existing file: a name that
    // is taken moves on to the next index. Writes the header declaring 0 data bytes.
    static Result<std::unique_ptr<SegmentFile>> create(const std::filesystem::path& dir,
                                                       std::uint64_t unix_ms,
                                                       std::atomic<std::uint64_t>& next_index,
                                                       const WavFormat& format);
    // Takes ownership of an open descriptor whose header is written.
    SegmentFile(int fd, std::filesystem::path path, const WavFormat& format);
    ~SegmentFile();
    SegmentFile(const SegmentFile&) = delete;
    SegmentFile& operator=(const SegmentFile&) = delete;

    // Appends the whole block or, on failure, nothing: a partial write is cut off again.
    Result<void> append(std::span<const std::uint8_t> bytes);
    // Rewrites the header in place so it declares `data_bytes`.
    Result<void> write_header(std::uint32_t data_bytes);

    const std::filesystem::path& path() const { return path_; }
    std::uint32_t declared_bytes() const { return declared_; }

  private:
    int fd_;
    std::filesystem::path path_;
    WavFormat format_;
    std::uint64_t end_;
    std::uint32_t declared_ = 0;
};

// The file name of a segment.
std::string segment_file_name(std::uint64_t unix_ms, std::uint64_t index);

} // namespace lumaro
