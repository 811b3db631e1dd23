/*
 * Scans one directory for the recorder's segments and mends their headers on the way. An entry has
 * to pass parse_name, then the skip set, then repaired, which checks the header and works out the
 * whole frames from the file size; one that fails is left out without an error to the caller.
 * Because name and skip set come first, other files are never opened, let alone rewritten.
 */
#include "recorder/found_segments.h"

#include "audio/wav_header.h"
#include "platform/fd_io.h"
#include "support/text_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// The RIFF size field has 32 bits and holds the data bytes plus 36, so 4294967259 is the most it
// can describe.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

std::uint32_t le32(const std::uint8_t* b) {
    // The top byte is made unsigned first: as an int, 0x80 or more shifted by 24 would reach the
    // sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}

std::uint16_t le16(const std::uint8_t* b) {
    return std::uint16_t(b[0] | (b[1] << 8));
}

// "rec-{ms}-{index}.wav" into its two numbers.
bool parse_name(const std::string& name, std::uint64_t& ms, std::uint64_t& index) {
    if (!name.starts_with("rec-") || !name.ends_with(".wav"))
        return false;
    // The prefix and suffix cannot overlap, so the name has at least 8 characters and the length
    // does not wrap. "rec-1700-2.wav" leaves "1700-2".
    const std::string_view middle = std::string_view(name).substr(4, name.size() - 8);
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos)
        return false;
    const auto a = parse_decimal(middle.substr(0, dash));
    const auto b = parse_decimal(middle.substr(dash + 1));
    if (!a || !b)
        return false;
    ms = *a;
    index = *b;
    return true;
}

// The format of a header as the recorder writes it; nothing for any other header.
std::optional<TakeFormat> recorder_format(const std::array<std::uint8_t, kWavHeaderBytes>& h) {
    const auto tag = [&](std::size_t at, const char* text) {
        return std::memcmp(h.data() + at, text, 4) == 0;
    };
    if (!tag(0, "RIFF") || !tag(8, "WAVE") || !tag(12, "fmt ") || !tag(36, "data") ||
        le32(&h[16]) != 16 || le16(&h[20]) != 1)
        return std::nullopt;
    const TakeFormat format{le32(&h[24]), le16(&h[22]), le16(&h[34])};
    // repaired divides by the frame size, so zero channels must not get past here.
    if (format.sample_rate == 0 || format.channels == 0 ||
        (format.bit_depth != 16 && format.bit_depth != 24))
        return std::nullopt;
    return format;
}

// Reads the header, and rewrites it when it declares other than the whole frames on disk.
std::optional<FoundSegment> repaired(const fs::path& path) {
    // O_NOFOLLOW refuses a symbolic link in the last part of the path, so a rewrite cannot reach a
    // file elsewhere through it.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        std::uint64_t(info.st_size) <= kWavHeaderBytes)
        return std::nullopt;
    std::array<std::uint8_t, kWavHeaderBytes> header{};
    if (::pread(fd.get(), header.data(), header.size(), 0) != ssize_t(header.size()))
        return std::nullopt;
    const auto format = recorder_format(header);
    if (!format)
        return std::nullopt;
    const std::uint64_t frame = std::uint64_t(format->channels) * (format->bit_depth / 8);
    // Rounds down to whole frames: with 24-bit stereo a frame is 6 bytes, and 100 bytes after the
    // header count as 96. The cap below is rounded the same way.
    std::uint64_t bytes = (std::uint64_t(info.st_size) - kWavHeaderBytes) / frame * frame;
    bytes = std::min(bytes, kMaxDataBytes / frame * frame);
    if (bytes == 0)
        return std::nullopt;
    if (le32(&header[40]) != bytes) {
        const auto fixed = wav_header_bytes(format->sample_rate, format->channels,
                                            format->bit_depth, std::uint32_t(bytes));
        // A header that cannot be rewritten still leaves the samples readable by their size.
        (void)!::pwrite(fd.get(), fixed.data(), fixed.size(), 0);
    }
    FoundSegment found;
    found.path = path;
    found.format = *format;
    found.bytes = bytes;
    return found;
}

} // namespace

std::vector<FoundSegment> find_segments(const fs::path& dir, const std::set<fs::path>& skip) {
    std::vector<FoundSegment> out;
    std::error_code ec;
    // A directory that cannot be opened gives an empty list; an error on the way ends the scan
    // with what was found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::uint64_t ms = 0, index = 0;
        if (!parse_name(name, ms, index) || skip.contains(it->path()))
            continue;
        auto found = repaired(it->path());
        if (!found)
            continue;
        found->unix_ms = ms;
        found->index = index;
        out.push_back(std::move(*found));
    }
    // Directory order is unspecified. Comparing numbers, not names, puts index 10 after 9.
    std::sort(out.begin(), out.end(), [](const FoundSegment& a, const FoundSegment& b) {
        return a.unix_ms != b.unix_ms ? a.unix_ms < b.unix_ms : a.index < b.index;
    });
    return out;
}

} // namespace lumaro
