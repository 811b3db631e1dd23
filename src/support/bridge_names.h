#pragma once

#include <string_view>

namespace lumaro {

// Names the command transport shares between the program, the page script and the module in
// the web process.
inline constexpr std::string_view kKeyHeader = "X-Lumaro-Key";
inline constexpr std::string_view kArgsHeader = "X-Lumaro-Args";
// Where the arguments were staged in shared memory: requests carry no body.
inline constexpr std::string_view kStagedHeader = "X-Lumaro-Staged";
inline constexpr std::string_view kPageOrigin = "app://localhost";

// The web process's module asks for the shared memory with this message, and gives the page
// this function (taken and removed by the page script) to stage bytes in it.
inline constexpr std::string_view kUploadRingMessage = "lumaro-upload-ring";
inline constexpr std::string_view kStageFunction = "__LUMARO_STAGE__";
// Large byte arrays are staged in pieces with the page answering between them: these two
// functions reserve an upload's room and copy one piece into it.
inline constexpr std::string_view kReserveFunction = "__LUMARO_RESERVE__";
inline constexpr std::string_view kFillFunction = "__LUMARO_FILL__";

// The module asks for the memory the program answers file reads in with this message, and
// gives the page this function (taken and removed by the page script) to copy a reply out.
inline constexpr std::string_view kReplyRingMessage = "lumaro-reply-ring";
inline constexpr std::string_view kCollectFunction = "__LUMARO_COLLECT__";
// An asset request with this header is answered in that memory: a short JSON text says where.
inline constexpr std::string_view kReplyHeader = "X-Lumaro-Reply";

} // namespace lumaro
