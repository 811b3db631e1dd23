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
    explicit Ring(std::size_t capacity, std::uint64_t max_piece = 1 << 20)
        : memory(4096 + capacity), writer(memory, kFirstToken, max_piece, 10s) {}
    std::vector<std::byte> memory;
    ReplyRingWriter writer;

    // Reserves, fills with a pattern of `seed` and publishes.
    std::optional<ReplyPlace> put(std::uint64_t length, std::uint8_t seed,
                                  Clock::time_point now = t0) {
        auto place = writer.reserve(length, now);
        if (!place)
            return place;
        auto bytes = writer.bytes_of(*place);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(static_cast<std::uint8_t>(seed + i * 31));
        writer.publish(*place, now);
        return place;
    }

    // Collects a reply and checks it holds the pattern of `seed`.
    bool take(std::uint64_t token, std::uint64_t length, std::uint8_t seed) {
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
        return reinterpret_cast<std::uint64_t*>(memory.data()) + (token % 64) * 4;
    }
};

TEST(ReplyRing, RepliesRoundTheRingArriveWholeAndNeverWrap) {
    Ring ring(1000);
    std::uint64_t position = 0;
    for (std::uint8_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(int(i));
        // 300-byte replies: the fourth of each lap would cross the end, so it starts over.
        if (position % 1000 + 300 > 1000)
            position += 1000 - position % 1000;
        const auto place = ring.put(300, i);
        ASSERT_TRUE(place);
        EXPECT_EQ(*place, (ReplyPlace{kFirstToken + i, position % 1000, 300}));
        position += 300;
        EXPECT_TRUE(ring.take(place->token, 300, i));
    }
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
    EXPECT_FALSE(collect_reply(std::span(tiny).first(64), place->token, tiny));
}

TEST(ReplyRing, LargeRequestsComeInPieces) {
    const struct {
        const char* what;
        std::uint64_t used; // bytes taken and collected first, moving the head
        std::uint64_t held; // bytes taken after them and left uncollected
        std::uint64_t wanted;
        std::uint64_t offset;
        std::uint64_t length;
    } cases[] = {
        {"more than a piece", 0, 0, 5000, 0, 400},
        {"a piece at the head", 100, 0, 400, 100, 400},
        {"what is left before the end, the start being held", 0, 700, 400, 700, 300},
        {"the start, which has more room than the end", 900, 0, 400, 0, 400},
        {"the start, behind held bytes", 800, 100, 400, 0, 400},
        {"what is left at the start", 300, 650, 400, 0, 300},
    };
    for (const auto& c : cases) {
        Ring ring(1000, 400);
        std::uint64_t tokens = 0;
        for (const bool collected : {true, false})
            for (std::uint64_t left = collected ? c.used : c.held; left > 0; ++tokens) {
                const auto p = ring.put(std::min<std::uint64_t>(left, 400), 0);
                ASSERT_TRUE(p) << c.what;
                if (collected)
                    ring.take(p->token, p->length, 0);
                left -= p->length;
            }
        const auto place = ring.writer.reserve(c.wanted, t0);
        ASSERT_TRUE(place) << c.what;
        EXPECT_EQ(*place, (ReplyPlace{kFirstToken + tokens, c.offset, c.length})) << c.what;
    }
}

TEST(ReplyRing, AnUncollectedReplyIsRevokedOnlyWhenItsHoldIsOverAndItsRoomWanted) {
    Ring ring(1000);
    const auto forgotten = ring.put(1000, 5);
    ASSERT_TRUE(forgotten);
    EXPECT_FALSE(ring.writer.reserve(100, t0 + 9s));
    EXPECT_TRUE(ring.put(100, 6, t0 + 10s));
    EXPECT_FALSE(ring.take(forgotten->token, 1000, 5)) << "a revoked reply is refused";

    // A collector that stops mid-copy holds its slot for a second hold, then loses it.
    Ring stuck(1000);
    const auto place = stuck.put(1000, 7);
    stuck.slot(place->token)[3] = 2;
    EXPECT_FALSE(stuck.writer.reserve(100, t0 + 19s));
    EXPECT_TRUE(stuck.writer.reserve(100, t0 + 20s));
}

TEST(ReplyRing, CancelledRepliesGiveTheirRoomBack) {
    Ring ring(1000);
    const auto a = ring.writer.reserve(600, t0);
    ASSERT_TRUE(a);
    ring.writer.cancel(*a);
    std::vector<std::byte> into(600);
    EXPECT_FALSE(collect_reply(ring.memory, a->token, into));
    EXPECT_TRUE(ring.put(1000, 1));
}

TEST(ReplyRing, IdleBytesNeverIncludeBytesInUse) {
    Ring ring(1000, 300);
    std::vector<ReplySpan> idle;
    std::optional<ReplyPlace> held;
    for (int i = 0; i < 20; ++i) {
        const auto place = ring.put(300, std::uint8_t(i));
        ASSERT_TRUE(place);
        if (held)
            ring.take(held->token, held->length, std::uint8_t(i - 1));
        held = place;
        for (const auto& span : ring.writer.take_idle(100)) {
            const bool overlaps = span.offset < held->offset + held->length &&
                                  held->offset < span.offset + span.length;
            EXPECT_FALSE(overlaps) << "step " << i << ": " << span.offset << "+" << span.length;
            EXPECT_LE(span.offset + span.length, 1000u);
            idle.push_back(span);
        }
    }
    EXPECT_FALSE(idle.empty());
    EXPECT_TRUE(ring.take(held->token, 300, 19));
}

TEST(ReplyRing, TokenTextRoundTrips) {
    EXPECT_EQ(reply_token_text(18446744073709551615u), "18446744073709551615");
    EXPECT_EQ(parse_reply_token("12"), 12u);
    for (const char* text : {"", "-1", "1.5", "12a", " 12", "18446744073709551616"})
        EXPECT_FALSE(parse_reply_token(text)) << text;
}

} // namespace
} // namespace lumaro
