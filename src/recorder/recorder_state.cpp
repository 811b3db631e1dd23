/*
 * Builds and tears down the recorder state and its session. Teardown goes from the source of the
 * audio to the file: the stream ends, the writer drains, and then the last segment is finished.
 */
#include "recorder/recorder_state.h"

#include "recorder/capture_writer.h"
#include "recorder/input_choice.h"
#include "recorder/segments.h"

namespace lumaro {

RecorderShared::RecorderShared(std::filesystem::path dir, std::uint16_t depth,
                               MonotonicClock monotonic)
    : recordings_dir(std::move(dir)), bit_depth(depth), clock(std::move(monotonic)) {
    // The first processed block sends its level at once.
    last_level_at = clock() - std::chrono::milliseconds(80);
}

RecorderSession::RecorderSession(std::shared_ptr<RecorderShared> shared_block, std::uint32_t rate,
                                 std::uint16_t channel_count, std::uint16_t depth)
    : shared(std::move(shared_block)), sample_rate(rate), channels(channel_count),
      bit_depth(depth) {}

// The special members are defined here because the header just declares CaptureWriter, and
// destroying a unique_ptr to it needs the full type.
RecorderSession::RecorderSession(RecorderSession&&) noexcept = default;
RecorderSession& RecorderSession::operator=(RecorderSession&&) noexcept = default;
RecorderSession::~RecorderSession() = default;

void RecorderSession::end_capture() {
    // The stream goes first so that no callback queues another block while the writer drains.
    stream.reset();
    capture.reset();
}

RecorderState::RecorderState() : RecorderState(audio_input_from_environment()) {
    writer_delay = writer_delay_from_environment();
}

RecorderState::RecorderState(std::shared_ptr<AudioInput> input, MonotonicClock clock)
    : input_(std::move(input)), clock_(std::move(clock)) {}

RecorderState::~RecorderState() {
    std::lock_guard lock(mutex);
    if (!session)
        return;
    // Must come before finish_segment, as queued blocks still belong in that segment.
    session->end_capture();
    finish_segment(*session->shared);
    session.reset();
}

} // namespace lumaro
