#pragma once

#include <string_view>

namespace lumaro {

// Names the command transport shares between the program, the page script and the module in
// the web process.
inline constexpr std::string_view kKeyHeader = "X-Lumaro-Key";
inline constexpr std::string_view kArgsHeader = "X-Lumaro-Args";
// The byte length of a raw body, sent by the page script: WebKit hands a scheme handler no
// Content-Length, and a buffer sized up front saves growing and copying a large body.
inline constexpr std::string_view kLengthHeader = "X-Lumaro-Length";
// Where the byte argument was staged in shared memory, instead of a body.
inline constexpr std::string_view kStagedHeader = "X-Lumaro-Staged";
inline constexpr std::string_view kPageOrigin = "app://localhost";

// The web process's module asks for the shared memory with this message, and gives the page
// this function (taken and removed by the page script) to stage bytes in it.
inline constexpr std::string_view kUploadRingMessage = "lumaro-upload-ring";
inline constexpr std::string_view kStageFunction = "__LUMARO_STAGE__";

} // namespace lumaro
