/*
 * Decides which paths count as segment files and joins the segments of a take into one WAV file.
 * write_joined_take checks the summed sizes, writes a single header, then has copy_samples append
 * each segment's data in list order through one shared buffer. The first failure ends the join and
 * leaves what was already written in the descriptor, so discarding it is up to the caller.
 */
#include "recorder/take_files.h"

#include "audio/wav_header.h"
#include "platform/fd_io.h"
#include "support/text_checks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// The 32-bit size field at the start of a WAV file counts 36 header bytes plus the data, which
// leaves 4294967259 for samples.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
constexpr std::size_t kCopyChunk = 4u << 20;

// "rec-.wav" is 8 characters long, so at least one must stand between prefix and extension.
bool is_segment_name(const std::string& name) {
    return name.size() > 8 && name.starts_with("rec-") && name.ends_with(".wav");
}

Result<void> copy_samples(int out, const TakeSegment& segment, std::vector<std::uint8_t>& buf) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    UniqueFd in(::open(segment.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in)
        return fail("读取录音分段失败: " + lossy_utf8(segment.path.string()) + ": " +
                    io_error_text(errno));
    // Starts past the segment's own header, so only samples reach the output.
    std::uint64_t at = kWavHeaderBytes;
    std::uint64_t left = segment.bytes;
    while (left > 0) {
        const std::size_t want = std::min<std::uint64_t>(left, buf.size());
        const ssize_t got = ::pread(in.get(), buf.data(), want, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(io_error_text(errno));
        // The file ended before the listed size was reached. Going on would leave the joined
        // header declaring more than follows it.
        if (got == 0)
            return fail("录音分段不完整: " + lossy_utf8(segment.path.string()));
        if (auto written = write_all(out, {buf.data(), std::size_t(got)}); !written)
            return written;
        at += std::uint64_t(got);
        left -= std::uint64_t(got);
    }
    return {};
}

} // namespace

Result<fs::path> recording_segment(const fs::path& recordings_dir, const std::string& path) {
    const fs::path given(path);
    const std::string name = given.filename().string();
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(given.parent_path(), ec);
    const fs::path home = fs::weakly_canonical(recordings_dir, ec);
    // The folder is compared after links and ".." are resolved, so a path may be spelled
    // differently and still match.
    if (!given.is_absolute() || !is_segment_name(name) || ec || folder != home)
        return fail("不是录音文件: " + lossy_utf8(path));
    return folder / name;
}

Result<void> write_joined_take(int fd, const TakeFormat& format,
                               const std::vector<TakeSegment>& segments) {
    std::uint64_t total = 0;
    for (const auto& segment : segments)
        total += segment.bytes;
    // Tested before the first write, and it keeps the cast to 32 bits below from losing anything.
    if (total > kMaxDataBytes)
        return fail("录音过长，无法写成一个 WAV 文件");
    const auto header = wav_header_bytes(format.sample_rate, format.channels, format.bit_depth,
                                         std::uint32_t(total));
    if (auto written = write_all(fd, header); !written)
        return written;
    std::vector<std::uint8_t> buf(kCopyChunk);
    for (const auto& segment : segments)
        if (auto copied = copy_samples(fd, segment, buf); !copied)
            return copied;
    return {};
}

} // namespace lumaro
