#include "recorder/segment_file.h"

#include "audio/wav_header.h"
#include "support/text_checks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumaro {

namespace {

// Enough for any number of leftovers of an earlier run that share a millisecond.
constexpr int kMaxNameAttempts = 1000;

struct PositionedWrite {
    std::size_t done = 0;
    int error = 0; // errno of the failed write, 0 when all went
};

PositionedWrite write_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    PositionedWrite out;
    while (out.done < bytes.size()) {
        const ssize_t w = ::pwrite(fd, bytes.data() + out.done, bytes.size() - out.done,
                                   static_cast<off_t>(offset + out.done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            out.error = w < 0 ? errno : EIO;
            return out;
        }
        out.done += static_cast<std::size_t>(w);
    }
    return out;
}

// Writes that start and end on these boundaries let the page cache hold the file in large
// pieces: it then costs half the processor time to write and a third to drop later. Only a
// boundary a quarter second or less apart is used, so that no batch waits long for it, and
// none below a page, where alignment gains nothing.
constexpr std::size_t kLargestAlignment = 64 * 1024;
constexpr std::size_t kPageBytes = 4096;

std::size_t write_alignment(std::uint64_t bytes_per_second) {
    const std::uint64_t quarter = bytes_per_second / 4;
    std::size_t a = kLargestAlignment;
    while (a > quarter && a >= kPageBytes)
        a /= 2;
    return a < kPageBytes ? 1 : a;
}

// The whole header in one positioned write: the data behind it and the file offset stay as
// they are.
Result<void> put_header(int fd, const WavFormat& format, std::uint32_t data_bytes) {
    const auto header =
        wav_header_bytes(format.sample_rate, format.channels, format.bit_depth, data_bytes);
    if (const PositionedWrite w = write_at(fd, header, 0); w.error != 0)
        return fail(io_error_text(w.error));
    return {};
}

} // namespace

std::string segment_file_name(std::uint64_t unix_ms, std::uint64_t index) {
    return "rec-" + std::to_string(unix_ms) + "-" + std::to_string(index) + ".wav";
}

SegmentFile::SegmentFile(int fd, std::filesystem::path path, const WavFormat& format)
    : fd_(fd), path_(std::move(path)), format_(format), end_(kWavHeaderBytes),
      frame_bytes_(std::max<std::size_t>(
          std::size_t(format.channels) * (format.bit_depth == 16 ? 2 : 3), 1)),
      batch_bytes_(std::max<std::size_t>(format.sample_rate / 10, 1) * frame_bytes_),
      undeclared_limit_(std::uint64_t(std::max<std::uint32_t>(format.sample_rate, 1)) *
                        frame_bytes_),
      alignment_(write_alignment(undeclared_limit_)),
      held_limit_(2 * std::max(batch_bytes_, alignment_)) {
    batch_.reserve(held_limit_);
}

SegmentFile::~SegmentFile() {
    ::close(fd_);
}

Result<std::unique_ptr<SegmentFile>> SegmentFile::create(const std::filesystem::path& dir,
                                                         std::uint64_t unix_ms,
                                                         std::atomic<std::uint64_t>& next_index,
                                                         const WavFormat& format) {
    int fd = -1;
    std::filesystem::path path;
    for (int attempt = 0; fd < 0; ++attempt) {
        path = dir / segment_file_name(unix_ms, next_index.fetch_add(1));
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || attempt + 1 >= kMaxNameAttempts))
            return fail(io_error_text(errno));
    }
    auto file = std::make_unique<SegmentFile>(fd, std::move(path), format);
    if (auto headed = put_header(fd, format, 0); !headed)
        return std::move(headed).take_error();
    return file;
}

Result<void> SegmentFile::append(std::span<const std::uint8_t> bytes) {
    // A block that would overfill the batch goes only after the batch is out, so a disk that
    // refuses writes holds at most two batches here.
    if (!batch_.empty() && batch_.size() + bytes.size() > held_limit_)
        if (auto written = write_batch(batch_.size()); !written)
            return written;
    batch_.insert(batch_.end(), bytes.begin(), bytes.end());
    // At least 100 ms goes at once, up to the last boundary the batch reaches; the rest waits
    // for the next one.
    const std::uint64_t reach = (end_ + batch_.size()) / alignment_ * alignment_;
    if (reach >= end_ + batch_bytes_)
        (void)write_batch(static_cast<std::size_t>(reach - end_)); // a failure keeps the batch
    return {};
}

Result<void> SegmentFile::sync() {
    auto written = write_batch(batch_.size());
    if (declared_ != bytes_on_disk())
        (void)declare_on_disk(); // an earlier size still describes valid audio
    return written;
}

Result<void> SegmentFile::write_batch(std::size_t count) {
    if (count == 0)
        return {};
    // Declared first when this write would leave more than the limit undeclared: the header
    // then never claims bytes that are not there, and never lags by more than the limit.
    if (bytes_on_disk() - declared_ + count > undeclared_limit_)
        if (auto declared = declare_on_disk(); !declared)
            return declared;
    const PositionedWrite w = write_at(fd_, std::span(batch_).first(count), end_);
    if (w.error != 0) {
        if (w.done > 0 && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0)
            return fail(io_error_text(errno));
        return fail(io_error_text(w.error));
    }
    end_ += count;
    batch_.erase(batch_.begin(), batch_.begin() + static_cast<std::ptrdiff_t>(count));
    return {};
}

Result<void> SegmentFile::declare_on_disk() {
    // A write may end inside a frame: only whole frames are declared. The size field holds
    // 32 bits: beyond that it declares the whole frames that fit rather than a wrapped-around
    // count.
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    const std::uint64_t whole = bytes_on_disk() / frame_bytes_ * frame_bytes_;
    const auto bytes =
        static_cast<std::uint32_t>(whole <= kMax ? whole : kMax / frame_bytes_ * frame_bytes_);
    if (auto headed = put_header(fd_, format_, bytes); !headed)
        return headed;
    declared_ = bytes;
    return {};
}

} // namespace lumaro
