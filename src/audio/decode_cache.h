#pragma once

#include "audio/pcm_sink.h"
#include "platform/fd_io.h"
#include "support/app_paths.h"
#include "support/command.h"
#include "support/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace lumaro {

constexpr std::size_t kDecodeCacheKeep = 16;

// Deletes one file; false when it could not be deleted.
using FileRemover = std::function<bool(const std::filesystem::path&)>;
bool remove_file(const std::filesystem::path& path);

// Leaves at most `keep` counted files in `dir`: files (links followed) whose extension is
// "wav" in any letter case. The oldest by modification time go first; a failed deletion is
// passed over and no newer file is deleted in its place. Never fails.
void prune_wav_files(const std::filesystem::path& dir, std::size_t keep,
                     const FileRemover& remove = remove_file);

// "dec-{unix_ms}-{counter}.wav"
std::string decode_cache_file_name(std::uint64_t unix_ms, std::uint64_t counter);

// Prunes `dir` to its 16 newest WAV files, then writes a 16-bit WAV named by `unix_ms` and
// the next value of the process-wide counter. Returns the new file's path.
Result<std::filesystem::path> write_decode_cache_file(const std::filesystem::path& dir,
                                                      std::uint32_t sample_rate,
                                                      std::uint16_t channels, const Bytes& pcm,
                                                      std::uint64_t unix_ms);

// The same in the application data folder's `decode-cache`, created when missing, named by
// the wall clock.
Result<std::filesystem::path> write_decode_cache(const AppPaths& paths, std::uint32_t sample_rate,
                                                 std::uint16_t channels, const Bytes& pcm);

// A decode cache file written while its PCM arrives: the PCM goes to a hidden part file
// beside the cache (not counted as a WAV file), which on commit gets its header, the folder
// is pruned to its 16 newest WAV files and the part file takes its final name. Nothing is
// touched before the first PCM arrives, and a file that is never committed is removed, so a
// failed decode leaves the folder as it was.
class DecodeCacheFile final : public PcmSink {
  public:
    // In `dir`, named by `unix_ms` and the next counter value.
    DecodeCacheFile(std::filesystem::path dir, std::uint64_t unix_ms);
    // In the application data folder's `decode-cache`, created when missing, named by the
    // wall clock.
    explicit DecodeCacheFile(const AppPaths& paths);
    DecodeCacheFile(const DecodeCacheFile&) = delete;
    DecodeCacheFile& operator=(const DecodeCacheFile&) = delete;
    ~DecodeCacheFile() override;

    Result<void> append(std::span<const std::uint8_t> pcm) override;
    // Writes the header for what was appended and gives the file its name in the cache.
    Result<std::filesystem::path> commit(std::uint32_t sample_rate, std::uint16_t channels);

  private:
    Result<void> open();
    Result<void> flush();

    const AppPaths* paths_ = nullptr;
    std::filesystem::path dir_;
    std::uint64_t unix_ms_;
    std::string name_;
    std::filesystem::path part_;
    UniqueFd fd_;
    Bytes buffered_;
    std::uint64_t written_ = 0;
};

} // namespace lumaro
