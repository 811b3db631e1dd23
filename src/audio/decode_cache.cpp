/*
 * Writes decoded PCM as WAV files into a cache folder and keeps that folder small. The first
 * append or commit opens a hidden part file, later pieces collect in a buffer that is flushed in
 * large writes, and commit adds the header, prunes old files and renames the part file. Until that
 * rename the destructor removes the part file, so each early error return cleans up by itself. The
 * one-call functions run the same steps over a complete buffer.
 */
#include "audio/decode_cache.h"

#include "audio/wav_header.h"
#include "platform/fd_io.h"
#include "support/text_checks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace lumaro {

namespace fs = std::filesystem;

namespace {

// One counter for the whole process, so that two writes within one millisecond differ.
std::atomic<std::uint64_t> g_decode_counter{0};

bool has_wav_extension(const fs::path& name) {
    const std::string ext = name.extension().string();
    // The extension includes its dot, so ".wav" has four characters.
    if (ext.size() != 4)
        return false;
    // Changes ASCII letters only, whatever the locale: 'W' is 87 and 87 + 32 is 'w'.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(ext[1]) == 'w' && lower(ext[2]) == 'a' && lower(ext[3]) == 'v';
}

// PCM is handed to the file system in pieces of this size.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

std::uint64_t unix_time_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

} // namespace

bool remove_file(const fs::path& path) {
    std::error_code ec;
    // A file that was already gone also gives false, since nothing was removed.
    return fs::remove(path, ec) && !ec;
}

void prune_wav_files(const fs::path& dir, std::size_t keep, const FileRemover& remove) {
    struct Counted {
        fs::file_time_type modified;
        fs::path path;
    };
    // The listing is finished before the first deletion, so the folder does not change under the
    // iterator.
    std::vector<Counted> counted;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::path& path = it->path();
        // ".wav" alone is a name without an extension.
        if (!has_wav_extension(path.filename()))
            continue;
        std::error_code meta;
        // Follows links, as does the time read below: a link to a regular file counts with its
        // target's age. Folders named like a WAV file drop out here.
        const auto status = fs::status(path, meta);
        if (meta || !fs::is_regular_file(status))
            continue;
        const auto modified = fs::last_write_time(path, meta);
        if (meta)
            continue;
        counted.push_back({modified, path});
    }
    // Also keeps the subtraction below from wrapping when there are fewer files than `keep`.
    if (counted.size() <= keep)
        return;
    std::stable_sort(counted.begin(), counted.end(),
                     [](const Counted& a, const Counted& b) { return a.modified < b.modified; });
    // With 20 counted files and a `keep` of 16 the excess is 4, so entries 0 to 3 of the sorted
    // list go. The remover's result is ignored, so a failure does not move on to entry 4.
    const std::size_t excess = counted.size() - keep;
    for (std::size_t i = 0; i < excess; ++i)
        remove(counted[i].path);
}

std::string decode_cache_file_name(std::uint64_t unix_ms, std::uint64_t counter) {
    return "dec-" + std::to_string(unix_ms) + "-" + std::to_string(counter) + ".wav";
}

Result<fs::path> write_decode_cache_file(const fs::path& dir, std::uint32_t sample_rate,
                                         std::uint16_t channels, const Bytes& pcm,
                                         std::uint64_t unix_ms) {
    DecodeCacheFile file(dir, unix_ms);
    // Empty PCM still opens the file, so it ends as a WAV with a header and no samples.
    if (auto appended = file.append(pcm); !appended)
        return std::move(appended).take_error();
    return file.commit(sample_rate, channels);
}

Result<fs::path> write_decode_cache(const AppPaths& paths, std::uint32_t sample_rate,
                                    std::uint16_t channels, const Bytes& pcm) {
    auto dir = paths.app_data_subdir("decode-cache");
    if (!dir)
        return std::move(dir).take_error();
    return write_decode_cache_file(*dir, sample_rate, channels, pcm, unix_time_ms());
}

DecodeCacheFile::DecodeCacheFile(fs::path dir, std::uint64_t unix_ms)
    : dir_(std::move(dir)), unix_ms_(unix_ms) {}

// Only the address is kept and the folder is looked up in open(), so `paths` has to outlive the
// first append or commit. The time in the name is that of construction.
DecodeCacheFile::DecodeCacheFile(const AppPaths& paths)
    : paths_(&paths), unix_ms_(unix_time_ms()) {}

DecodeCacheFile::~DecodeCacheFile() {
    // A non-empty part_ means that this object created the file and has not renamed it.
    if (!part_.empty()) {
        fd_.reset();
        remove_file(part_);
    }
}

Result<void> DecodeCacheFile::open() {
    if (paths_ != nullptr) {
        auto dir = paths_->app_data_subdir("decode-cache");
        if (!dir)
            return std::move(dir).take_error();
        dir_ = std::move(*dir);
    }
    name_ = decode_cache_file_name(unix_ms_, g_decode_counter.fetch_add(1));
    const fs::path part = dir_ / ("." + name_ + ".part");
    // O_EXCL fails on an existing file instead of writing into one that belongs to another writer.
    fd_ = UniqueFd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd_)
        return fail(io_error_text(errno));
    // Set only after the open succeeded, so the destructor cannot remove a part file this object
    // did not create.
    part_ = part;
    // Room for the header, which is written once the sizes are known.
    if (::lseek(fd_.get(), static_cast<off_t>(kWavHeaderBytes), SEEK_SET) < 0)
        return fail(io_error_text(errno));
    buffered_.reserve(kFlushBytes);
    return {};
}

Result<void> DecodeCacheFile::append(std::span<const std::uint8_t> pcm) {
    if (!fd_) {
        if (auto opened = open(); !opened)
            return opened;
    }
    // Flushing first keeps the bytes in order. With 700 KiB buffered, a 400 KiB piece passes the
    // 1024 KiB bound, so the 700 go out and the 400 start the next buffer.
    if (buffered_.size() + pcm.size() > kFlushBytes) {
        if (auto flushed = flush(); !flushed)
            return flushed;
    }
    // The buffer is empty here: any buffered byte plus a piece this large passes the bound above
    // and was flushed. The piece can go straight to the file without a copy.
    if (pcm.size() >= kFlushBytes) {
        if (auto ec = write_fully(fd_.get(), pcm))
            return fail(io_error_text(ec));
        written_ += pcm.size();
        return {};
    }
    buffered_.insert(buffered_.end(), pcm.begin(), pcm.end());
    return {};
}

Result<void> DecodeCacheFile::flush() {
    if (auto ec = write_fully(fd_.get(), buffered_))
        return fail(io_error_text(ec));
    // Counts PCM bytes only, without the room left for the header, since commit uses the total as
    // the data size.
    written_ += buffered_.size();
    buffered_.clear();
    return {};
}

Result<fs::path> DecodeCacheFile::commit(std::uint32_t sample_rate, std::uint16_t channels) {
    if (!fd_) {
        if (auto opened = open(); !opened)
            return std::move(opened).take_error();
    }
    if (auto flushed = flush(); !flushed)
        return std::move(flushed).take_error();
    // The decoder's sample limit keeps the PCM below 4 GiB, so its size fits the header.
    const auto data_bytes = static_cast<std::uint32_t>(written_);
    if (auto ec = write_wav_header(fd_.get(), sample_rate, channels, 16, data_bytes))
        return fail(io_error_text(ec));
    // Closed before the rename, so an error reported only at close fails the commit while the file
    // still has its hidden name.
    if (auto closed = fd_.close_checked(); !closed)
        return std::move(closed).take_error();
    // Runs before the new file has a countable name, so 16 older files may stay beside it and the
    // folder holds up to 17.
    prune_wav_files(dir_, kDecodeCacheKeep);
    fs::path path = dir_ / name_;
    if (::rename(part_.c_str(), path.c_str()) != 0)
        return fail(io_error_text(errno));
    // Tells the destructor that no part file is left to remove.
    part_.clear();
    return path;
}

} // namespace lumaro
