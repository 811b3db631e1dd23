#pragma once

namespace lumaro {

constexpr const char* kProductName = "Lumaro";
constexpr const char* kProductVersion = "0.2.22";
constexpr const char* kIdentifier = "com.orvane.desktop";
// The capture layer behind the recording commands.
constexpr const char* kRecordingKernel = "portaudio";

} // namespace lumaro
