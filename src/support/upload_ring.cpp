#include "support/upload_ring.h"

#include "support/text_checks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace lumaro {

namespace {

static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free,
              "the read position is shared between processes");

// How far the reader has read, in the ring's byte count: the only word both sides touch.
std::atomic_ref<std::uint64_t> read_position(std::span<std::byte> region) {
    return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(region.data()));
}

std::uint64_t capacity_of(std::span<std::byte> region) {
    return region.size() > kUploadRingHeaderBytes ? region.size() - kUploadRingHeaderBytes : 0;
}

} // namespace

std::string staged_upload_text(StagedUpload upload) {
    return std::to_string(upload.position) + "/" + std::to_string(upload.length);
}

std::optional<StagedUpload> parse_staged_upload(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto position = parse_decimal(text.substr(0, slash));
    const auto length = parse_decimal(text.substr(slash + 1));
    if (!position || !length)
        return std::nullopt;
    return StagedUpload{*position, *length};
}

std::optional<StagedUpload> UploadRingWriter::stage(std::span<const std::uint8_t> bytes) {
    const auto upload = reserve(bytes.size());
    if (upload)
        fill(*upload, 0, bytes);
    return upload;
}

std::optional<StagedUpload> UploadRingWriter::reserve(std::uint64_t length) {
    const std::uint64_t ring = capacity_of(region_);
    if (length == 0 || length > ring)
        return std::nullopt;
    const std::uint64_t read = read_position(region_).load(std::memory_order_acquire);
    // The other process writes this word; a value that cannot be right stops staging.
    if (read > head_)
        return std::nullopt;
    const std::uint64_t mark = std::max(read, floor_);
    if (head_ - mark > ring)
        return std::nullopt;
    const std::uint64_t to_next_lap = (ring - head_ % ring) % ring;
    // With nothing left unread the beginning of the ring holds the pages the last calls wrote,
    // still backed, and the whole ring is free from there.
    if (mark == head_) {
        floor_ = head_ + to_next_lap;
        head_ = floor_ + length;
        return StagedUpload{floor_, length};
    }
    std::uint64_t start = head_;
    if (start % ring + length > ring)
        start += to_next_lap;
    if (start + length - mark > ring)
        return std::nullopt;
    head_ = start + length;
    return StagedUpload{start, length};
}

bool UploadRingWriter::fill(StagedUpload upload, std::uint64_t offset,
                            std::span<const std::uint8_t> bytes) {
    const std::uint64_t ring = capacity_of(region_);
    const std::uint64_t mark =
        std::max(read_position(region_).load(std::memory_order_acquire), floor_);
    if (ring == 0 || upload.length == 0 || upload.position < mark || upload.position > head_ ||
        upload.length > head_ - upload.position || upload.position % ring + upload.length > ring ||
        offset > upload.length || bytes.size() > upload.length - offset)
        return false;
    std::memcpy(region_.data() + kUploadRingHeaderBytes + upload.position % ring + offset,
                bytes.data(), bytes.size());
    return true;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> room_to_give_back(std::uint64_t from,
                                                                       std::uint64_t until,
                                                                       std::uint64_t capacity,
                                                                       std::uint64_t kept) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    if (capacity == 0 || until <= from)
        return runs;
    // More than a lap read gives back the whole ring once.
    from = std::max(from, until - std::min(until, capacity));
    while (from < until) {
        const std::uint64_t offset = from % capacity;
        const std::uint64_t length = std::min(until - from, capacity - offset);
        if (offset + length > kept) {
            const std::uint64_t first = std::max(offset, kept);
            runs.emplace_back(first, offset + length - first);
        }
        from += length;
    }
    return runs;
}

Result<Bytes> UploadRingReader::claim(StagedUpload upload, const BeforeRelease& before_release) {
    const std::uint64_t capacity = capacity_of(region_);
    if (upload.length == 0 || upload.length > capacity ||
        upload.position % capacity + upload.length > capacity)
        return fail("the staged bytes lie outside the shared memory");
    if (upload.position < released_)
        return fail("the staged bytes were already taken or overwritten");
    // The writer stages only into the lap after the read mark, or, once it has skipped to the
    // next lap's beginning with nothing unread, into that whole lap; anything further, or a
    // length that would carry the mark past the end of its count, was never staged.
    const std::uint64_t to_next_lap = (capacity - released_ % capacity) % capacity;
    if (upload.position > ~std::uint64_t{0} - upload.length ||
        upload.position - released_ > to_next_lap + (capacity - upload.length))
        return fail("the staged bytes lie beyond what can have been staged");
    const auto* first = reinterpret_cast<const std::uint8_t*>(region_.data()) +
                        kUploadRingHeaderBytes + upload.position % capacity;
    Bytes bytes = room_for_ ? room_for_(upload.length) : Bytes{};
    bytes.insert(bytes.end(), first, first + upload.length);
    // Room skipped in an earlier lap is not read room: the writer may have staged over it since.
    const std::uint64_t lap_start = upload.position - upload.position % capacity;
    const std::uint64_t read_from = std::max(released_, lap_start);
    released_ = upload.position + upload.length;
    if (before_release)
        before_release(read_from, released_);
    read_position(region_).store(released_, std::memory_order_release);
    return bytes;
}

} // namespace lumaro
