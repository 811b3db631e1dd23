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
    if (ext.size() != 4)
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(ext[1]) == 'w' && lower(ext[2]) == 'a' && lower(ext[3]) == 'v';
}

std::uint64_t unix_time_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

} // namespace

bool remove_file(const fs::path& path) {
    std::error_code ec;
    return fs::remove(path, ec) && !ec;
}

void prune_wav_files(const fs::path& dir, std::size_t keep, const FileRemover& remove) {
    struct Counted {
        fs::file_time_type modified;
        fs::path path;
    };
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
        const auto status = fs::status(path, meta);
        if (meta || !fs::is_regular_file(status))
            continue;
        const auto modified = fs::last_write_time(path, meta);
        if (meta)
            continue;
        counted.push_back({modified, path});
    }
    if (counted.size() <= keep)
        return;
    std::stable_sort(counted.begin(), counted.end(),
                     [](const Counted& a, const Counted& b) { return a.modified < b.modified; });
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
    prune_wav_files(dir, kDecodeCacheKeep);
    const std::uint64_t counter = g_decode_counter.fetch_add(1);
    fs::path path = dir / decode_cache_file_name(unix_ms, counter);
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0)
        return fail(io_error_text(errno));
    // The decoder's sample limit keeps the PCM below 4 GiB, so its size fits the header.
    const auto data_bytes = static_cast<std::uint32_t>(pcm.size());
    if (auto ec = write_wav_header(file.get(), sample_rate, channels, 16, data_bytes))
        return fail(io_error_text(ec));
    if (auto ec = write_fully(file.get(), pcm))
        return fail(io_error_text(ec));
    return path;
}

Result<fs::path> write_decode_cache(const AppPaths& paths, std::uint32_t sample_rate,
                                    std::uint16_t channels, const Bytes& pcm) {
    auto dir = paths.app_data_subdir("decode-cache");
    if (!dir)
        return std::move(dir).take_error();
    return write_decode_cache_file(*dir, sample_rate, channels, pcm, unix_time_ms());
}

} // namespace lumaro
