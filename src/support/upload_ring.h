#pragma once

#include "support/command.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumaro {

// A command's arguments staged by the web process in memory it shares with this process, so
// no request carries a body through the engine's transport. The region starts with a header that
// holds how far this process has read; the bytes follow, written round the ring.
inline constexpr std::size_t kUploadRingHeaderBytes = 4096;

// Where a staged upload lies: its place in the ring's ever-growing byte count, and its length.
struct StagedUpload {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    bool operator==(const StagedUpload&) const = default;
};

// The request header's text for an upload, "<position>/<length>", and back; anything that is
// not two plain decimal numbers is no upload.
std::string staged_upload_text(StagedUpload upload);
std::optional<StagedUpload> parse_staged_upload(std::string_view text);

// The web process's side: copies bytes in behind what this process has read. An upload never
// wraps; one that does not fit before the end starts again at the beginning.
class UploadRingWriter {
  public:
    explicit UploadRingWriter(std::span<std::byte> region) : region_(region) {}

    // Nothing when the bytes are empty or do not fit in the room left.
    std::optional<StagedUpload> stage(std::span<const std::uint8_t> bytes);

  private:
    std::span<std::byte> region_;
    std::uint64_t head_ = 0;
};

// This process's side: copies out an upload a request names and hands its room, and the room
// of every upload staged before it, back to the writer. Uploads are claimed in the order the
// requests arrive, which is the order they were staged; an upload named again or after a later
// one is refused, as its bytes may have been overwritten.
class UploadRingReader {
  public:
    explicit UploadRingReader(std::span<std::byte> region) : region_(region) {}

    Result<Bytes> claim(StagedUpload upload);

    // How far the writer may stage again, in the ring's byte count.
    std::uint64_t released() const { return released_; }

  private:
    std::span<std::byte> region_;
    std::uint64_t released_ = 0;
};

} // namespace lumaro
