#pragma once

#include "support/command.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The web process's side: copies bytes in behind what this process has read, never more than a
// lap ahead of the read mark. An upload never wraps; one that does not fit before the end starts
// again at the beginning. Once everything staged has been read, the next upload goes back to
// the beginning, so calls one after the other write the same pages rather than new ones; the
// room it skips holds nothing, so the whole ring is free from there.
class UploadRingWriter {
  public:
    explicit UploadRingWriter(std::span<std::byte> region) : region_(region) {}

    // Nothing when the bytes are empty or do not fit in the room left.
    std::optional<StagedUpload> stage(std::span<const std::uint8_t> bytes);

    // Room for an upload of `length` bytes, to be filled piece by piece with `fill` before its
    // request is sent; nothing when it is empty or does not fit.
    std::optional<StagedUpload> reserve(std::uint64_t length);

    // Copies `bytes` into a reserved upload from `offset` on; false, copying nothing, when they
    // fall outside it or it is no room this writer handed out and the reader has not yet taken.
    bool fill(StagedUpload upload, std::uint64_t offset, std::span<const std::uint8_t> bytes);

  private:
    std::span<std::byte> region_;
    std::uint64_t head_ = 0;
    // Where the writer last went back to the beginning with nothing unread: nothing staged lies
    // below it, whatever the read mark says.
    std::uint64_t floor_ = 0;
};

// The room between two read marks, `from` up to `until` in the ring's byte count, as (offset
// into a ring of `capacity` bytes, length) runs, split where it wraps round the end, leaving out
// the first `kept` bytes of the ring, which stay backed for the next uploads. Only this room may
// be given back when the mark moves: older room may already hold the writer's next lap.
std::vector<std::pair<std::uint64_t, std::uint64_t>> room_to_give_back(std::uint64_t from,
                                                                       std::uint64_t until,
                                                                       std::uint64_t capacity,
                                                                       std::uint64_t kept = 0);

// This process's side: copies out an upload a request names and hands its room, and the room
// of every upload staged before it, back to the writer. Uploads are claimed in the order the
// requests arrive, which is the order they were staged; an upload named again or after a later
// one is refused, as its bytes may have been overwritten.
class UploadRingReader {
  public:
    // `room_for` gives the empty bytes a claim copies into, with room for that many.
    using RoomFor = std::function<Bytes(std::size_t)>;
    explicit UploadRingReader(std::span<std::byte> region, RoomFor room_for = nullptr)
        : region_(region), room_for_(std::move(room_for)) {}

    // `before_release` runs with the room just read, `from` up to `until` in the ring's byte
    // count, after the bytes are copied and before the writer may see the new mark: pages given
    // back then cannot hold anything staged after them. Room the writer skipped in an earlier lap
    // is left out, as its pages may already hold this lap's later uploads.
    using BeforeRelease = std::function<void(std::uint64_t from, std::uint64_t until)>;
    Result<Bytes> claim(StagedUpload upload, const BeforeRelease& before_release = nullptr);

  private:
    std::span<std::byte> region_;
    RoomFor room_for_;
    std::uint64_t released_ = 0;
};

} // namespace lumaro
