#pragma once

#include "recorder/recorder_state.h"

namespace lumaro {

// The creation half of opening a segment: the next file, created and headed.
Result<std::unique_ptr<SegmentFile>> create_segment(RecorderShared& shared);
// The installation half: the file becomes the open segment and its counters start at 0.
void install_segment(RecorderShared& shared, std::unique_ptr<SegmentFile> file);
Result<void> open_segment(RecorderShared& shared);

// Takes the open segment out, writes its real size into its header and lists it.
// Does nothing when no segment is open.
void finish_segment(RecorderShared& shared);

// Brings the open segment's header up to the bytes written so far, so that a recording
// cut off by a crash still reads as a valid WAV.
void refresh_segment_header(RecorderShared& shared);

} // namespace lumaro
