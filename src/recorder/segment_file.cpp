#include "recorder/segment_file.h"

#include "audio/wav_header.h"
#include "support/text_checks.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumaro {

namespace {

// Enough for any number of leftovers of an earlier run that share a millisecond.
constexpr int kMaxNameAttempts = 1000;

} // namespace

std::string segment_file_name(std::uint64_t unix_ms, std::uint64_t index) {
    return "rec-" + std::to_string(unix_ms) + "-" + std::to_string(index) + ".wav";
}

SegmentFile::SegmentFile(int fd, std::filesystem::path path, const WavFormat& format)
    : fd_(fd), path_(std::move(path)), format_(format), end_(kWavHeaderBytes) {}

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
    if (auto ec = write_wav_header(fd, format.sample_rate, format.channels, format.bit_depth, 0))
        return fail(io_error_text(ec));
    return file;
}

Result<void> SegmentFile::append(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(end_ + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : EIO;
            if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0)
                return fail(io_error_text(errno));
            return fail(io_error_text(err));
        }
        done += static_cast<std::size_t>(w);
    }
    end_ += done;
    return {};
}

Result<void> SegmentFile::write_header(std::uint32_t data_bytes) {
    if (auto ec = write_wav_header(fd_, format_.sample_rate, format_.channels, format_.bit_depth,
                                   data_bytes))
        return fail(io_error_text(ec));
    declared_ = data_bytes;
    return {};
}

} // namespace lumaro
