/*
 * Opens and closes the segment files of a recording, passing each one through RecorderShared.
 * open_segment creates a file before it touches the shared state, so a failed creation leaves the
 * open segment as it was. finish_segment takes the writer out, syncs it and lists it. It has to
 * run before the next install_segment, which would otherwise destroy the old writer unlisted and
 * zero the counters its entry needs.
 */
#include "recorder/segments.h"

#include "support/text_checks.h"

#include <algorithm>

namespace lumaro {

namespace {

std::uint64_t unix_millis_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which the cast would turn into a huge
    // number.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

WavFormat format_of(const RecorderShared& shared) {
    return {shared.sample_rate, shared.channels, shared.bit_depth};
}

} // namespace

Result<std::unique_ptr<SegmentFile>> create_segment(RecorderShared& shared) {
    return SegmentFile::create(shared.recordings_dir, unix_millis_now(), shared.next_segment_index,
                               format_of(shared));
}

void install_segment(RecorderShared& shared, std::unique_ptr<SegmentFile> file) {
    // Copied first, because the file is moved away below.
    std::filesystem::path path = file->path();
    {
        std::lock_guard lock(shared.writer_mutex);
        shared.writer = std::move(file);
    }
    {
        std::lock_guard lock(shared.segment_path_mutex);
        shared.segment_path = std::move(path);
    }
    shared.segment_bytes = 0;
    shared.segment_frames = 0;
}

Result<void> open_segment(RecorderShared& shared) {
    auto file = create_segment(shared);
    if (!file)
        return std::move(file).take_error();
    install_segment(shared, std::move(*file));
    return {};
}

void finish_segment(RecorderShared& shared) {
    std::unique_ptr<SegmentFile> file;
    {
        // Once the writer is out, refresh_segment_header finds none, so the sync below runs
        // without this lock.
        std::lock_guard lock(shared.writer_mutex);
        file = std::move(shared.writer);
    }
    if (!file)
        return;
    std::optional<std::filesystem::path> path;
    {
        std::lock_guard lock(shared.segment_path_mutex);
        path.swap(shared.segment_path);
    }
    // The header declares what reached the disk either way. When the last batch could not be
    // written (a full disk), the segment is listed with the whole frames that did: they are
    // a valid take, and losing them with the batch would lose the whole recording.
    const bool synced = static_cast<bool>(file->sync());
    // Stereo at 24 bits makes 2 * 3 = 6 bytes a frame, so 48000 declared bytes count as 8000
    // frames.
    const std::uint64_t frame_bytes = std::uint64_t(std::max<std::uint16_t>(shared.channels, 1)) *
                                      (shared.bit_depth == 16 ? 2 : 3);
    // The counters are used only after a successful sync; otherwise the header's own count is.
    const std::uint64_t bytes = synced ? shared.segment_bytes.load() : file->declared_bytes();
    const std::uint64_t frames = synced ? shared.segment_frames.load() : bytes / frame_bytes;
    SegmentInfo info{path ? lossy_utf8(path->string()) : std::string(),
                     double(frames) / std::max<std::uint32_t>(shared.sample_rate, 1), bytes};
    {
        std::lock_guard lock(shared.segments_mutex);
        shared.segments.push_back(std::move(info));
    }
}

void refresh_segment_header(RecorderShared& shared) {
    std::lock_guard lock(shared.writer_mutex);
    if (!shared.writer)
        return;
    (void)shared.writer->sync();
}

} // namespace lumaro
