/*
 * Carries one captured block through the meters, the conversion to PCM, the append to the current
 * segment, the roll to a new segment and the throttled level event. The steps share
 * RecorderShared: meters and counters are atomics, while the writer, the error text and the time
 * of the last event each have their own mutex. The order matters: the roll check counts the block
 * just appended, and a write error makes the level event due in the same pass.
 */
#include "recorder/capture_block.h"

#include "recorder/capture_processing.h"
#include "recorder/rec_status.h"
#include "recorder/segments.h"
#include "support/services.h"

#include <algorithm>
#include <cstdio>

namespace lumaro {

namespace {

void update_meters(RecorderShared& shared, const BlockLevels& levels, std::uint64_t frames) {
    shared.rms.store(levels.rms, std::memory_order_relaxed);
    float seen = shared.peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends as soon as another thread has stored a peak
    // at least as high.
    while (levels.peak > seen &&
           !shared.peak.compare_exchange_weak(seen, levels.peak, std::memory_order_relaxed)) {
    }
    if (levels.peak >= kClipPeak)
        shared.clip.store(true, std::memory_order_relaxed);
    // Counts silent frames in a row: one block at or above the threshold sets the run back to 0.
    if (levels.peak < kSilencePeak)
        shared.silent_frames.fetch_add(frames, std::memory_order_relaxed);
    else
        shared.silent_frames.store(0, std::memory_order_relaxed);
}

// Keeps the first error and ignores later ones. The flag is stored with release order after the
// text, so a reader that loads it with acquire and sees it set also sees the text.
void note_write_error(RecorderShared& shared, const std::string& text) {
    if (shared.write_failed.load(std::memory_order_relaxed))
        return;
    {
        std::lock_guard lock(shared.write_error_mutex);
        shared.write_error = text;
    }
    shared.write_failed.store(true, std::memory_order_release);
    // The page stops the take at once, so the next level event must not wait.
    std::lock_guard lock(shared.last_level_mutex);
    shared.last_level_at = shared.clock() - std::chrono::milliseconds(80);
}

void append_block(RecorderShared& shared, std::span<const std::uint8_t> pcm, std::uint64_t frames) {
    // The text is carried out of the locked scope so that note_write_error takes its own locks
    // after writer_mutex is released. The counters advance just for a successful append.
    std::string failure;
    {
        std::lock_guard lock(shared.writer_mutex);
        if (!shared.writer)
            return;
        if (auto appended = shared.writer->append(pcm); !appended) {
            failure = appended.error();
        } else {
            shared.segment_bytes.fetch_add(pcm.size(), std::memory_order_relaxed);
            shared.segment_frames.fetch_add(frames, std::memory_order_relaxed);
            shared.total_bytes.fetch_add(pcm.size(), std::memory_order_relaxed);
            shared.total_frames.fetch_add(frames, std::memory_order_relaxed);
            return;
        }
    }
    note_write_error(shared, failure);
}

void roll_segment_when_due(RecorderShared& shared) {
    if (shared.segment_frames < shared.segment_frame_limit)
        return;
    // The next segment is opened before the current one is finished. If that fails, the current
    // one stays in use and the roll is tried again after the next block.
    auto next = create_segment(shared);
    if (!next) {
        std::fputs("录音分段开新文件失败，当前段继续累积\n", stderr);
        return;
    }
    finish_segment(shared);
    install_segment(shared, std::move(*next));
}

void send_level_when_due(RecorderShared& shared, float block_rms, EventSink& events) {
    using std::chrono::milliseconds;
    // Held through the emit, so the interval check and the event form one step and events leave in
    // order.
    std::lock_guard lock(shared.last_level_mutex);
    const auto now = shared.clock();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(now - shared.last_level_at);
    if (elapsed < milliseconds(80))
        return;
    shared.last_level_at = now;
    RecStatus status = session_status(shared);
    status.state = "recording";
    status.rms = block_rms;
    events.emit("rec-level", rec_status_json(status));
}

} // namespace

void process_block(RecorderShared& shared, std::span<const float> block, EventSink& events,
                   std::vector<std::uint8_t>& pcm) {
    if (block.empty())
        return;
    // Samples are interleaved: 960 samples in 2 channels are 480 frames. The lower bound of 1
    // avoids a division by zero when channels is 0.
    const std::uint64_t frames = block.size() / std::max<std::uint16_t>(shared.channels, 1);
    const BlockLevels levels = measure_block(block);
    update_meters(shared, levels, frames);
    convert_block(block, shared.bit_depth, pcm);
    append_block(shared, pcm, frames);
    roll_segment_when_due(shared);
    send_level_when_due(shared, levels.rms, events);
}

} // namespace lumaro
