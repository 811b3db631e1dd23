#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumaro {

// Bytes this process hands the web process in memory both map, so a large reply never
// travels through the engine's transport. The header holds one slot per reply not yet
// collected; the bytes follow, written round the ring. Replies may be collected in any order:
// the web process frees a slot itself, in the header, with no message back.
inline constexpr std::size_t kReplyRingHeaderBytes = 4096;
inline constexpr std::size_t kReplySlots = 64;

// Where a reply lies: its token (a slot is reused under a new one), the offset of its bytes
// after the header, and their length.
struct ReplyPlace {
    std::uint64_t token = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const ReplyPlace&) const = default;
};

// The token as the page passes it back, in decimal; anything else is no token.
std::string reply_token_text(std::uint64_t token);
std::optional<std::uint64_t> parse_reply_token(std::string_view text);

// Bytes of the ring no reply uses, by their offset after the header, whose pages may be given
// back.
struct ReplySpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const ReplySpan&) const = default;
};

// This process's side. A reply is reserved, filled by its caller, then published; the web
// process collects it. A reply left uncollected past `hold` is revoked when its room is
// wanted, so a page that never collects cannot wedge the ring. Once every reply is collected
// the next starts over at the beginning, so reads keep to the first `kept` bytes, whose pages
// stay backed; pages beyond them are handed out as idle then. Not thread-safe.
class ReplyRingWriter {
  public:
    using Clock = std::chrono::steady_clock;

    ReplyRingWriter(std::span<std::byte> region, std::uint64_t first_token, std::uint64_t max_piece,
                    Clock::duration hold, std::uint64_t kept);

    // Room for the first bytes of a reply of `wanted` bytes: at most `max_piece`, fewer when
    // less room is free. Nothing when there is no room or no slot.
    std::optional<ReplyPlace> reserve(std::uint64_t wanted, Clock::time_point now);
    // Where the reserved bytes are to be written.
    std::span<std::byte> bytes_of(const ReplyPlace& place) const;
    // The web process may collect the reply from now on.
    void publish(const ReplyPlace& place, Clock::time_point now);
    // The reply was never filled; its room comes back.
    void cancel(const ReplyPlace& place);

    // Bytes beyond the kept ones that became idle since the last call, to be given back
    // before the reply last reserved is filled.
    std::vector<ReplySpan> take_idle() { return std::exchange(idle_, {}); }

  private:
    struct Reply {
        ReplyPlace place;
        std::uint64_t position = 0; // in the ring's ever-growing byte count
        enum class Stage { filling, published, cancelled } stage = Stage::filling;
        Clock::time_point deadline{};
    };

    void reclaim(Clock::time_point now);
    Reply* find(const ReplyPlace& place);

    std::span<std::byte> region_;
    std::uint64_t capacity_;
    std::uint64_t max_piece_;
    Clock::duration hold_;
    std::uint64_t kept_;
    std::uint64_t next_token_;
    std::uint64_t head_ = 0;
    std::uint64_t backed_end_ = 0; // offset after the last byte that may be backed
    std::deque<Reply> live_;       // oldest first
    std::vector<ReplySpan> idle_;
};

// The web process's side: copies a published reply into `into` and frees its slot. Fails
// (nothing copied) when the token names no reply waiting in the ring or `into` is too small.
// Gives the reply's length.
std::optional<std::uint64_t> collect_reply(std::span<std::byte> region, std::uint64_t token,
                                           std::span<std::byte> into);

} // namespace lumaro
