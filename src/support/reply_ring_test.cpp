/*
 * Exercises a reply ring from both ends: ReplyRingWriter reserves, fills and publishes replies in
 * a block of memory, and collect_reply copies one out by its token. Both ends run here over one
 * vector, so a test can also write a header slot by hand to imitate a damaged region or a stalled
 * collector. Times are passed in as values, so holds run out without sleeping. The cases cover
 * placement, refusal, revocation, cancelling and the return of idle bytes.
 */
#include "support/reply_ring.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace lumaro {
namespace {

using namespace std::chrono_literals;
using Clock = ReplyRingWriter::Clock;

constexpr std::uint64_t kFirstToken = 1000;
const Clock::time_point t0{};

// A region with room for `capacity` bytes after the header, written by one side and collected
// by the other as the two processes share theirs.
struct Ring {
    // The default piece limit and kept bytes exceed the rings used here, so they matter only to
    // tests that pass their own. The 10 s is the hold before an uncollected reply may be revoked.
    explicit Ring(std::size_t capacity, std::uint64_t max_piece = 1 << 20,
                  std::uint64_t kept = 1 << 20)
        : memory(4096 + capacity), writer(memory, kFirstToken, max_piece, 10s, kept) {}
    std::vector<std::byte> memory;
    ReplyRingWriter writer;

    // Reserves, fills with a pattern of `seed` and publishes.
    std::optional<ReplyPlace> put(std::uint64_t length, std::uint8_t seed,
                                  Clock::time_point now = t0) {
        // The grant may be shorter than asked, so the fill follows the granted bytes and callers
        // read the length from the result.
        auto place = writer.reserve(length, now);
        if (!place)
            return place;
        auto bytes = writer.bytes_of(*place);
        // The multiplier is odd, so the pattern repeats only after 256 bytes; with seed 1 it runs
        // 1, 32, 63, and a copy starting a few bytes out shows as a mismatch.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(static_cast<std::uint8_t>(seed + i * 31));
        writer.publish(*place, now);
        return place;
    }

    // Collects a reply and checks it holds the pattern of `seed`.
    bool take(std::uint64_t token, std::uint64_t length, std::uint8_t seed) {
        // A refusal just returns false, so tests can expect it, while wrong bytes also record a
        // failure.
        std::vector<std::byte> into(length);
        const auto got = collect_reply(memory, token, into);
        if (!got)
            return false;
        EXPECT_EQ(*got, length);
        for (std::size_t i = 0; i < length; ++i)
            if (into[i] != std::byte(static_cast<std::uint8_t>(seed + i * 31))) {
                ADD_FAILURE() << "byte " << i << " of token " << token << " differs";
                return false;
            }
        return true;
    }

    // The header's words of the slot a token uses: token, offset, length, state.
    std::uint64_t* slot(std::uint64_t token) {
        // Each slot is four 8-byte words: token 1000 gives slot 40, which starts at word 160, or
        // byte 1280 of the region.
        return reinterpret_cast<std::uint64_t*>(memory.data()) + (token % 64) * 4;
    }
};

TEST(ReplyRing, RepliesRoundTheRingArriveWholeAndNeverWrap) {
    Ring ring(1000);
    std::uint64_t position = 0;
    std::optional<ReplyPlace> held;
    for (std::uint8_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(int(i));
        // 300-byte replies, each collected once the next is placed so the ring never drains:
        // the fourth of each lap would cross the end, so it starts over.
        if (position % 1000 + 300 > 1000)
            position += 1000 - position % 1000;
        // At i = 3 the position is 900 and 900 + 300 passes 1000, so it moves to 1000 and the
        // offset becomes 0, in room whose reply was collected two steps before.
        const auto place = ring.put(300, i);
        ASSERT_TRUE(place);
        EXPECT_EQ(*place, (ReplyPlace{kFirstToken + i, position % 1000, 300}));
        position += 300;
        if (held)
            EXPECT_TRUE(ring.take(held->token, 300, std::uint8_t(i - 1)));
        held = place;
    }
    EXPECT_TRUE(ring.take(held->token, 300, 11));
    const auto after_drain = ring.put(300, 12);
    ASSERT_TRUE(after_drain);
    EXPECT_EQ(after_drain->offset, 0u) << "a drained ring starts over at its beginning";
}

TEST(ReplyRing, AFullRingRefusesUntilItsOldestReplyIsCollected) {
    Ring ring(1000);
    const auto a = ring.put(400, 1);
    const auto b = ring.put(400, 2);
    ASSERT_TRUE(a && b);
    const auto c = ring.put(400, 3); // only 200 left: a shorter piece
    ASSERT_TRUE(c);
    EXPECT_EQ(c->length, 200u);
    EXPECT_FALSE(ring.writer.reserve(1, t0));
    EXPECT_TRUE(ring.take(b->token, 400, 2));
    EXPECT_FALSE(ring.writer.reserve(1, t0)) << "b's room lies behind a, still uncollected";
    EXPECT_TRUE(ring.take(a->token, 400, 1));
    // With a and b gone, bytes 0 to 800 are free in one run before c. The token follows c's
    // directly, as refused reservations use none up.
    const auto d = ring.put(800, 4);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (ReplyPlace{c->token + 1, 0, 800}));
    EXPECT_TRUE(ring.take(c->token, 200, 3));
    EXPECT_TRUE(ring.take(d->token, 800, 4));
}

TEST(ReplyRing, EverySlotTakenRefusesAnotherReply) {
    Ring ring(1000);
    std::vector<ReplyPlace> places;
    for (int i = 0; i < 64; ++i) {
        const auto place = ring.put(1, std::uint8_t(i));
        ASSERT_TRUE(place) << i;
        places.push_back(*place);
    }
    EXPECT_FALSE(ring.writer.reserve(1, t0));
    EXPECT_TRUE(ring.take(places[0].token, 1, 0));
    const auto next = ring.put(1, 64);
    ASSERT_TRUE(next);
    // Token 1064 shares slot 40 with token 1000, so it could be placed only once that reply was
    // collected.
    EXPECT_EQ(next->token % 64, places[0].token % 64);
    EXPECT_TRUE(ring.take(next->token, 1, 64));
    EXPECT_TRUE(ring.take(places[1].token, 1, 1));
}

TEST(ReplyRing, RepliesCollectedInAnyOrderArriveWhole) {
    for (const std::vector<int>& order : {std::vector{2, 0, 1, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}}) {
        Ring ring(1000);
        std::vector<ReplyPlace> places;
        for (int i = 0; i < 4; ++i)
            places.push_back(*ring.put(250, std::uint8_t(10 * i)));
        for (int i : order)
            EXPECT_TRUE(ring.take(places[i].token, 250, std::uint8_t(10 * i))) << i;
        EXPECT_TRUE(ring.put(1000, 9)) << "all the room is back once all are collected";
    }
}

TEST(ReplyRing, TokensThatNameNoWaitingReplyAreRefused) {
    Ring ring(1000);
    const auto done = ring.put(100, 1);
    ASSERT_TRUE(ring.take(done->token, 100, 1));
    const auto waiting = ring.put(100, 2);
    const auto filling = ring.writer.reserve(100, t0);
    ASSERT_TRUE(waiting && filling);
    std::vector<std::byte> into(100);
    // The waiting reply has token 1001 in slot 41, and 937 and 1065 fall in the same slot, so the
    // whole token must match and not just its slot.
    const struct {
        const char* what;
        std::uint64_t token;
    } cases[] = {
        {"collected already", done->token},
        {"not yet published", filling->token},
        {"the same slot a lap earlier", waiting->token - 64},
        {"the same slot a lap later", waiting->token + 64},
        {"never issued", filling->token + 1},
        {"the largest token", std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(collect_reply(ring.memory, c.token, into)) << c.what;
    EXPECT_TRUE(ring.take(waiting->token, 100, 2)) << "refusals leave the waiting reply";
}

TEST(ReplyRing, SlotsNamingBytesOutsideTheRingAreRefused) {
    // Both overflowing cases add up to 9 in 64 bits, which looks well inside the ring, so a check
    // on the plain sum would let them through.
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* what;
        std::uint64_t offset;
        std::uint64_t length;
    } cases[] = {
        {"past the end", 900, 200},
        {"offset beyond the ring", 1001, 0},
        {"offset plus length overflows", huge - 10, 20},
        {"length overflows", 10, huge},
    };
    for (const auto& c : cases) {
        Ring ring(1000);
        const auto place = ring.put(100, 1);
        ring.slot(place->token)[1] = c.offset;
        ring.slot(place->token)[2] = c.length;
        std::vector<std::byte> into(1000);
        EXPECT_FALSE(collect_reply(ring.memory, place->token, into)) << c.what;
    }
    Ring small(1000);
    const auto place = small.put(100, 3);
    std::vector<std::byte> too_small(99);
    EXPECT_FALSE(collect_reply(small.memory, place->token, too_small));
    EXPECT_TRUE(small.take(place->token, 100, 3)) << "a too small target leaves the reply";
    std::vector<std::byte> tiny(100);
    // The region is cut to 64 bytes, less than its header, so the token's slot at byte 1280 lies
    // outside it and must not be read.
    EXPECT_FALSE(collect_reply(std::span(tiny).first(64), place->token, tiny));
}

TEST(ReplyRing, LargeRequestsComeInPieces) {
    // Pieces are capped at 400 here. With 900 bytes placed and the first two replies collected,
    // the end has 100 bytes and the start 800, so the piece goes to 0 and takes 400. With 950
    // placed and the first collected, it is 50 against 300, so it takes 300.
    const struct {
        const char* what;
        std::vector<std::uint64_t> puts;  // replies placed first, in this order
        std::vector<std::uint64_t> taken; // which of them are then collected
        std::uint64_t offset;
        std::uint64_t length;
    } cases[] = {
        {"more than a piece", {}, {}, 0, 400},
        {"a piece at the head", {100}, {}, 100, 400},
        {"what is left before the end, the start being held", {400, 300}, {}, 700, 300},
        {"the start, which has more room than the end", {400, 400, 100}, {0, 1}, 0, 400},
        {"what is left at the start", {300, 400, 250}, {0}, 0, 300},
        {"a drained ring starts over at its beginning", {400, 300}, {0, 1}, 0, 400},
    };
    for (const auto& c : cases) {
        Ring ring(1000, 400);
        std::vector<ReplyPlace> placed;
        for (std::uint64_t length : c.puts) {
            const auto p = ring.put(length, 0);
            ASSERT_TRUE(p) << c.what;
            placed.push_back(*p);
        }
        for (std::uint64_t i : c.taken)
            ring.take(placed[i].token, placed[i].length, 0);
        const auto place = ring.writer.reserve(5000, t0);
        ASSERT_TRUE(place) << c.what;
        EXPECT_EQ(*place, (ReplyPlace{kFirstToken + c.puts.size(), c.offset, c.length})) << c.what;
    }
}

TEST(ReplyRing, AnUncollectedReplyIsRevokedOnlyWhenItsHoldIsOverAndItsRoomWanted) {
    Ring ring(1000);
    const auto forgotten = ring.put(1000, 5);
    ASSERT_TRUE(forgotten);
    EXPECT_FALSE(ring.writer.reserve(100, t0 + 9s));
    // The hold counts as over at exactly 10 s, so this succeeds where the reservation at 9 s was
    // refused.
    EXPECT_TRUE(ring.put(100, 6, t0 + 10s));
    EXPECT_FALSE(ring.take(forgotten->token, 1000, 5)) << "a revoked reply is refused";

    // A collector that stops mid-copy holds its slot for a second hold, then loses it.
    Ring stuck(1000);
    const auto place = stuck.put(1000, 7);
    // Puts the slot by hand in the state of a collector still copying. The two holds of 10 s then
    // end at 20 s.
    stuck.slot(place->token)[3] = 2;
    EXPECT_FALSE(stuck.writer.reserve(100, t0 + 19s));
    EXPECT_TRUE(stuck.writer.reserve(100, t0 + 20s));
}

TEST(ReplyRing, CancelledRepliesGiveTheirRoomBack) {
    Ring ring(1000);
    const auto a = ring.writer.reserve(600, t0);
    ASSERT_TRUE(a);
    // Cancelling takes the place of publishing: the token never becomes collectable, and the 600
    // bytes are free without waiting for a hold.
    ring.writer.cancel(*a);
    std::vector<std::byte> into(600);
    EXPECT_FALSE(collect_reply(ring.memory, a->token, into));
    EXPECT_TRUE(ring.put(1000, 1));
}

TEST(ReplyRing, BytesBeyondTheKeptOnesAreGivenBackOnceTheRingDrains) {
    Ring ring(1000, 300, 200);
    const auto a = ring.put(300, 1);
    const auto b = ring.put(300, 2);
    const auto c = ring.put(300, 3);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(ring.writer.take_idle().empty());
    ring.take(a->token, 300, 1);
    ring.take(c->token, 300, 3);
    const auto d = ring.put(100, 4); // b is still held
    ASSERT_TRUE(d);
    EXPECT_TRUE(ring.writer.take_idle().empty()) << "nothing while a reply is held";
    ring.take(b->token, 300, 2);
    ring.take(d->token, 100, 4);
    const auto e = ring.put(250, 5);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->offset, 0u);
    // d had taken 900 to 1000, so the whole ring was written. The new reply covers 0 to 250, past
    // the 200 kept bytes, so the span starts at 250.
    EXPECT_EQ(ring.writer.take_idle(), (std::vector<ReplySpan>{{250, 750}}))
        << "all that was written beyond the kept bytes and the new reply";
    EXPECT_TRUE(ring.writer.take_idle().empty()) << "each handed out once";
    ring.take(e->token, 250, 5);
    ASSERT_TRUE(ring.put(100, 6));
    // Only 250 bytes were written since the last span was handed out, so with 200 kept, bytes 200
    // to 250 are left to give back.
    EXPECT_EQ(ring.writer.take_idle(), (std::vector<ReplySpan>{{200, 50}}));
    ring.take(kFirstToken + 5, 100, 6);
    ASSERT_TRUE(ring.put(100, 7));
    EXPECT_TRUE(ring.writer.take_idle().empty()) << "the kept bytes stay";
}

TEST(ReplyRing, TokenTextRoundTrips) {
    EXPECT_EQ(reply_token_text(18446744073709551615u), "18446744073709551615");
    EXPECT_EQ(parse_reply_token("12"), 12u);
    // The last text is 2^64, one more than the largest token, and is refused rather than wrapped
    // to 0.
    for (const char* text : {"", "-1", "1.5", "12a", " 12", "18446744073709551616"})
        EXPECT_FALSE(parse_reply_token(text)) << text;
}

} // namespace
} // namespace lumaro
