#pragma once

#include "support/result.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace lumaro {

struct WavFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bit_depth = 0;
};

// One open segment file: a WAV header followed by the PCM appended so far. Appended audio is
// written in batches of at least 100 ms that end on a boundary of up to 64 KiB of the file
// (a quarter second at most), and the header never leaves more than one second of what is
// on disk undeclared, so a crash loses at most that much of a valid WAV.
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

    // Takes the whole block or, when the batch before it cannot be written out, nothing: the
    // batch then stays to be tried again with the next block.
    Result<void> append(std::span<const std::uint8_t> bytes);
    // Writes out the batch so far, then brings the header up to everything on disk (also
    // when the batch could not be written). Only the batch's failure is reported.
    Result<void> sync();

    const std::filesystem::path& path() const { return path_; }
    std::uint32_t declared_bytes() const { return declared_; }
    std::uint64_t bytes_on_disk() const { return end_ - kHeaderBytes; }
    // The most data bytes left undeclared on disk at any moment.
    std::uint64_t undeclared_limit() const { return undeclared_limit_; }

  private:
    static constexpr std::uint64_t kHeaderBytes = 44;

    // Writes the first `count` bytes of the batch after what is on disk.
    Result<void> write_batch(std::size_t count);
    // Rewrites the header in place so it declares the whole frames on disk, as far as 32
    // bits hold them.
    Result<void> declare_on_disk();

    int fd_;
    std::filesystem::path path_;
    WavFormat format_;
    std::uint64_t end_;
    std::uint32_t declared_ = 0;
    std::size_t frame_bytes_;
    std::size_t batch_bytes_;
    std::uint64_t undeclared_limit_;
    std::size_t alignment_; // file offsets that writes end on; 1 for none
    std::size_t held_limit_;
    std::vector<std::uint8_t> batch_;
};

// The file name of a segment.
std::string segment_file_name(std::uint64_t unix_ms, std::uint64_t index);

} // namespace lumaro
