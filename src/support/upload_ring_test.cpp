#include "support/upload_ring.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace lumaro {
namespace {

// A region with room for `capacity` bytes after the header, shared by one writer and one reader
// as the two processes share theirs.
struct Ring {
    explicit Ring(std::size_t capacity) : memory(kUploadRingHeaderBytes + capacity) {}
    std::vector<std::byte> memory;
    UploadRingWriter writer{memory};
    UploadRingReader reader{memory};
};

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
    return bytes;
}

TEST(UploadRing, UploadsRoundTheRingArriveWhole) {
    Ring ring(1000);
    std::uint64_t expected_position = 0;
    // 300-byte uploads, each staged while the one before waits: the fourth would cross the end,
    // so it starts again at the beginning.
    std::optional<std::pair<StagedUpload, Bytes>> waiting;
    for (std::uint8_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(int(i));
        const Bytes bytes = pattern(300, i);
        const auto staged = ring.writer.stage(bytes);
        ASSERT_TRUE(staged);
        if (expected_position % 1000 + 300 > 1000)
            expected_position += 1000 - expected_position % 1000;
        EXPECT_EQ(*staged, (StagedUpload{expected_position, 300}));
        expected_position += 300;
        if (waiting) {
            auto claimed = ring.reader.claim(waiting->first);
            ASSERT_TRUE(claimed) << claimed.error();
            EXPECT_EQ(*claimed, waiting->second);
        }
        waiting.emplace(*staged, bytes);
    }
    EXPECT_EQ(*ring.reader.claim(waiting->first), waiting->second);
}

TEST(UploadRing, OnceEverythingIsReadTheNextUploadGoesBackToTheBeginning) {
    // Each upload is claimed before the next is staged, unless the case keeps it waiting.
    struct Upload {
        std::size_t size;
        std::uint64_t offset; // where it lies in the ring
        bool waits = false;
    };
    const struct {
        const char* name;
        std::vector<Upload> uploads;
    } cases[] = {
        {"the same size again and again", {{300, 0}, {300, 0}, {300, 0}}},
        {"a smaller one after a larger one", {{600, 0}, {100, 0}, {50, 0}}},
        {"a larger one than the mark left room for", {{100, 0}, {300, 0}, {300, 0}}},
        {"one staged while another waits follows it", {{300, 0, true}, {300, 300}, {200, 0}}},
        {"one that fills the whole ring", {{1000, 0}, {1000, 0}, {400, 0}, {500, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(1000);
        std::vector<std::pair<StagedUpload, Bytes>> waiting;
        for (std::size_t i = 0; i < c.uploads.size(); ++i) {
            SCOPED_TRACE(i);
            Bytes bytes = pattern(c.uploads[i].size, static_cast<std::uint8_t>(i + 1));
            const auto staged = ring.writer.stage(bytes);
            ASSERT_TRUE(staged);
            EXPECT_EQ(staged->position % 1000, c.uploads[i].offset);
            waiting.emplace_back(*staged, std::move(bytes));
            if (c.uploads[i].waits)
                continue;
            for (const auto& [upload, expected] : waiting) {
                auto claimed = ring.reader.claim(upload);
                ASSERT_TRUE(claimed) << claimed.error();
                EXPECT_EQ(*claimed, expected);
            }
            waiting.clear();
        }
    }
}

TEST(UploadRing, StagesOnlyWhatFitsInTheRoomNotYetClaimed) {
    Ring ring(1000);
    EXPECT_FALSE(ring.writer.stage({}));
    EXPECT_FALSE(ring.writer.stage(pattern(1001, 0)));
    const auto first = ring.writer.stage(pattern(600, 1));
    ASSERT_TRUE(first);
    // 400 bytes are left: 401 do not fit, 400 do.
    EXPECT_FALSE(ring.writer.stage(pattern(401, 2)));
    const auto second = ring.writer.stage(pattern(400, 3));
    ASSERT_TRUE(second);
    EXPECT_FALSE(ring.writer.stage(pattern(1, 4)));
    // Claiming the first hands its room back, and the next upload goes there.
    ASSERT_TRUE(ring.reader.claim(*first));
    const auto third = ring.writer.stage(pattern(600, 5));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->position, 1000u);
    EXPECT_EQ(*ring.reader.claim(*second), pattern(400, 3));
    EXPECT_EQ(*ring.reader.claim(*third), pattern(600, 5));
}

TEST(UploadRing, AReservedUploadFilledInPiecesArrivesWhole) {
    // Odd sizes, pieces that do not divide them, and uploads that start again at the beginning
    // of the ring.
    struct Case {
        std::size_t size;
        std::size_t piece;
    };
    Ring ring(1000);
    for (const Case c :
         {Case{1, 1}, Case{257, 64}, Case{601, 100}, Case{700, 333}, Case{500, 499}}) {
        SCOPED_TRACE(c.size);
        const Bytes bytes = pattern(c.size, static_cast<std::uint8_t>(c.piece));
        const auto upload = ring.writer.reserve(c.size);
        ASSERT_TRUE(upload);
        for (std::size_t at = 0; at < c.size; at += c.piece) {
            const std::size_t length = std::min(c.piece, c.size - at);
            ASSERT_TRUE(ring.writer.fill(*upload, at, {bytes.data() + at, length}));
        }
        auto claimed = ring.reader.claim(*upload);
        ASSERT_TRUE(claimed) << claimed.error();
        EXPECT_EQ(*claimed, bytes);
    }
}

TEST(UploadRing, FillsOnlyInsideRoomItHandedOutAndNobodyTook) {
    Ring ring(1000);
    EXPECT_FALSE(ring.writer.reserve(0));
    EXPECT_FALSE(ring.writer.reserve(1001));
    const auto first = ring.writer.reserve(100);
    ASSERT_TRUE(first);
    const Bytes ten = pattern(10, 1);
    EXPECT_TRUE(ring.writer.fill(*first, 90, ten));
    EXPECT_FALSE(ring.writer.fill(*first, 91, ten));
    EXPECT_FALSE(ring.writer.fill(*first, 101, {}));
    EXPECT_FALSE(ring.writer.fill({first->position, 101}, 0, ten));
    EXPECT_FALSE(ring.writer.fill({first->position + 100, 10}, 0, ten));
    EXPECT_FALSE(ring.writer.fill({first->position, 0}, 0, {}));
    // Once a later upload is claimed the earlier room is the reader's again: no more writes.
    const auto second = ring.writer.stage(pattern(50, 2));
    ASSERT_TRUE(second);
    ASSERT_TRUE(ring.reader.claim(*second));
    EXPECT_FALSE(ring.writer.fill(*first, 0, ten));
    // Going back to the beginning skips the rest of the lap: that room was never handed out,
    // and its place in the ring is the new upload's.
    const auto third = ring.writer.reserve(300);
    ASSERT_TRUE(third);
    ASSERT_EQ(third->position, 1000u);
    EXPECT_FALSE(ring.writer.fill({150, 10}, 0, ten));
    EXPECT_TRUE(ring.writer.fill(*third, 150, ten));
}

TEST(UploadRing, FillsNoRoomThatCrossesTheEndOfTheRing) {
    // The region ends after 1000 bytes of ring; guard bytes follow it in the same memory, where
    // a write across the end would land.
    constexpr std::size_t kGuard = 512;
    std::vector<std::byte> memory(kUploadRingHeaderBytes + 1000 + kGuard, std::byte{0xEE});
    std::memset(memory.data(), 0, sizeof(std::uint64_t));
    const std::span<std::byte> region(memory.data(), kUploadRingHeaderBytes + 1000);
    UploadRingWriter writer(region);
    UploadRingReader reader(region);
    const auto first = writer.stage(pattern(900, 1));
    ASSERT_TRUE(first && reader.claim(*first));
    // 300 bytes do not fit before the end, so they start again at the beginning: the writer has
    // handed out room up to 1300, and rooms from 900 on lie inside what it handed out.
    const auto next = writer.reserve(300);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->position, 1000u);
    const Bytes bytes = pattern(300, 2);
    const struct {
        const char* name;
        StagedUpload room;
    } crossing[] = {
        {"200 bytes past the end", {900, 300}},
        {"one byte past the end", {950, 51}},
        {"two bytes across the end", {999, 2}},
    };
    for (const auto& c : crossing) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(writer.fill(c.room, 0, {bytes.data(), c.room.length}));
    }
    for (std::size_t i = region.size(); i < memory.size(); ++i)
        ASSERT_EQ(memory[i], std::byte{0xEE}) << "guard byte " << i - region.size();
    // The room it did hand out still takes its bytes.
    EXPECT_TRUE(writer.fill(*next, 0, bytes));
    EXPECT_EQ(*reader.claim(*next), bytes);
}

TEST(UploadRing, ClaimingAnUploadReleasesTheOnesStagedBeforeIt) {
    Ring ring(1000);
    const auto abandoned = ring.writer.stage(pattern(500, 1));
    const auto next = ring.writer.stage(pattern(500, 2));
    ASSERT_TRUE(abandoned && next);
    EXPECT_EQ(*ring.reader.claim(*next), pattern(500, 2));
    // Both uploads' room is free again, and the skipped one can no longer be read.
    EXPECT_TRUE(ring.writer.stage(pattern(1000, 3)));
    EXPECT_FALSE(ring.reader.claim(*abandoned));
}

TEST(UploadRing, PagesAreGivenBackBeforeTheWriterSeesTheNewMark) {
    Ring ring(1000);
    const auto first = ring.writer.stage(pattern(1000, 1));
    ASSERT_TRUE(first);
    std::uint64_t seen = 0;
    bool writer_could_stage = true;
    const auto claimed = ring.reader.claim(*first, [&](std::uint64_t from, std::uint64_t until) {
        EXPECT_EQ(from, 0u);
        seen = until;
        writer_could_stage = ring.writer.stage(pattern(1, 2)).has_value();
    });
    ASSERT_TRUE(claimed);
    EXPECT_EQ(seen, 1000u);
    EXPECT_FALSE(writer_could_stage);
    EXPECT_TRUE(ring.writer.stage(pattern(1, 3)));
}

// What the program does when the mark moves, for a ring of 1000 bytes whose first `kept` bytes
// stay backed: zeroes the room it gives back, as giving pages back does.
UploadRingReader::BeforeRelease zeroing_give_back(std::vector<std::byte>& memory,
                                                  std::uint64_t kept = 0) {
    return [&memory, kept](std::uint64_t from, std::uint64_t until) {
        for (const auto& [offset, length] : room_to_give_back(from, until, 1000, kept))
            std::memset(memory.data() + kUploadRingHeaderBytes + offset, 0, length);
    };
}

TEST(UploadRing, UploadsStagedTogetherAfterTheMarkStoppedMidRingAllFit) {
    // Calls leave the read mark mid-ring with everything read; then three uploads are staged
    // before any is claimed, each larger than the room behind the mark, together within the
    // ring. Claimed in order, with the room read given back each time, each arrives whole.
    const struct {
        const char* name;
        std::size_t mark;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"each larger than the mark's offset", 300, {320, 320, 320}},
        {"the first within the mark's offset, the others not", 400, {300, 300, 300}},
        {"filling the ring between them", 100, {400, 350, 250}},
    };
    for (const std::uint64_t kept : {0, 300}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(kept);
            std::vector<std::byte> memory(kUploadRingHeaderBytes + 1000);
            UploadRingWriter writer(memory);
            UploadRingReader reader(memory);
            const auto give_back = zeroing_give_back(memory, kept);
            for (const std::size_t size : {std::size_t{1000}, c.mark}) {
                const auto staged = writer.stage(pattern(size, 9));
                ASSERT_TRUE(staged && reader.claim(*staged, give_back));
            }
            std::vector<std::pair<StagedUpload, Bytes>> waiting;
            for (std::size_t i = 0; i < c.sizes.size(); ++i) {
                SCOPED_TRACE(i);
                Bytes bytes = pattern(c.sizes[i], static_cast<std::uint8_t>(i + 1));
                const auto staged = writer.stage(bytes);
                ASSERT_TRUE(staged);
                waiting.emplace_back(*staged, std::move(bytes));
            }
            for (const auto& [upload, expected] : waiting) {
                auto claimed = reader.claim(upload, give_back);
                ASSERT_TRUE(claimed) << claimed.error();
                EXPECT_EQ(*claimed, expected);
            }
        }
    }
}

TEST(UploadRing, RoomGivenBackWhenReadNeverHoldsBytesStagedLater) {
    // Room is given back before the writer sees the new mark, while up to three uploads of
    // sizes all over the ring wait unread, or none, and the next goes back to the beginning.
    for (const std::uint64_t kept : {0, 300}) {
        SCOPED_TRACE(kept);
        std::vector<std::byte> memory(kUploadRingHeaderBytes + 1000);
        UploadRingWriter writer(memory);
        UploadRingReader reader(memory);
        const auto give_back = zeroing_give_back(memory, kept);
        std::vector<std::pair<StagedUpload, Bytes>> waiting;
        for (std::uint8_t i = 1; i < 60; ++i) {
            Bytes bytes = pattern(97 + (i * 131) % 400, i);
            if (const auto staged = writer.stage(bytes))
                waiting.emplace_back(*staged, std::move(bytes));
            if (waiting.size() == 3 || i % 4 == 0) {
                auto claimed = reader.claim(waiting.front().first, give_back);
                ASSERT_TRUE(claimed) << claimed.error();
                EXPECT_EQ(*claimed, waiting.front().second) << int(i);
                waiting.erase(waiting.begin());
            }
        }
    }
}

TEST(UploadRing, BytesALapAheadSurviveTheRoomBehindThemBeingGivenBack) {
    // Read 150 bytes while the next 850 wait, then the writer runs a whole lap ahead: its third
    // upload starts again at the beginning, over room read two claims ago. Giving back all that
    // was read since the previous give-back would zero it.
    std::vector<std::byte> memory(kUploadRingHeaderBytes + 1000);
    UploadRingWriter writer(memory);
    UploadRingReader reader(memory);
    const auto give_back = zeroing_give_back(memory);
    const Bytes second_bytes = pattern(850, 2);
    const Bytes third_bytes = pattern(50, 3);
    const auto first = writer.stage(pattern(150, 1));
    const auto second = writer.stage(second_bytes);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(reader.claim(*first, give_back));
    const auto third = writer.stage(third_bytes);
    ASSERT_TRUE(third);
    ASSERT_EQ(third->position, 1000u);
    auto claimed = reader.claim(*second, give_back);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(*claimed, second_bytes);
    claimed = reader.claim(*third, give_back);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(*claimed, third_bytes);
}

TEST(UploadRing, TheRoomGivenBackIsWhatLiesBetweenTheMarksPastTheKeptPages) {
    using Runs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    const struct {
        const char* name;
        std::uint64_t from, until, kept;
        Runs runs;
    } cases[] = {
        {"nothing read", 500, 500, 0, {}},
        {"a mark behind the other", 700, 500, 0, {}},
        {"inside one lap", 400, 700, 0, {{400, 300}}},
        {"up to the end", 600, 1000, 0, {{600, 400}}},
        {"round the end of the ring", 1800, 2500, 0, {{800, 200}, {0, 500}}},
        {"more than a lap", 0, 2500, 0, {{500, 500}, {0, 500}}},
        {"inside the kept pages", 100, 250, 300, {}},
        {"up to the kept pages' end", 0, 300, 300, {}},
        {"across the kept pages' end", 200, 500, 300, {{300, 200}}},
        {"past the kept pages", 400, 700, 300, {{400, 300}}},
        {"round the end, the kept pages left out", 1800, 2500, 300, {{800, 200}, {300, 200}}},
        {"more than a lap, the kept pages left out", 0, 2500, 300, {{500, 500}, {300, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(room_to_give_back(c.from, c.until, 1000, c.kept), c.runs);
    }
}

TEST(UploadRing, UploadsOneAfterTheOtherFindTheirPagesStillBacked) {
    // The room read is zeroed as the program gives it back: calls one after the other land on
    // the first 300 bytes and find them as the last call left them, while room past them is
    // given back once read, whatever the size of the call.
    std::vector<std::byte> memory(kUploadRingHeaderBytes + 1000);
    UploadRingWriter writer(memory);
    UploadRingReader reader(memory);
    const auto give_back = zeroing_give_back(memory, 300);
    const struct {
        std::size_t size;
        std::uint64_t offset;
    } uploads[] = {{1000, 0}, {600, 0}, {250, 0}, {250, 0}, {100, 0}, {400, 0}, {300, 0}};
    for (const auto& u : uploads) {
        SCOPED_TRACE(u.size);
        const Bytes bytes = pattern(u.size, static_cast<std::uint8_t>(u.size + u.offset));
        const auto staged = writer.stage(bytes);
        ASSERT_TRUE(staged);
        EXPECT_EQ(staged->position % 1000, u.offset);
        auto claimed = reader.claim(*staged, give_back);
        ASSERT_TRUE(claimed) << claimed.error();
        EXPECT_EQ(*claimed, bytes);
        for (std::size_t at = 0; at < u.size; ++at) {
            const auto left =
                static_cast<std::uint8_t>(memory[kUploadRingHeaderBytes + u.offset + at]);
            ASSERT_EQ(left, u.offset + at < 300 ? bytes[at] : 0) << "offset " << u.offset + at;
        }
    }
}

TEST(UploadRing, AClaimCopiesIntoTheRoomItIsGiven) {
    std::vector<std::byte> memory(kUploadRingHeaderBytes + 1000);
    std::vector<std::size_t> asked;
    const std::uint8_t* room_data = nullptr;
    UploadRingWriter writer(memory);
    UploadRingReader reader(memory, [&](std::size_t size) {
        asked.push_back(size);
        Bytes room;
        room.reserve(size);
        room_data = room.data();
        return room;
    });
    const Bytes bytes = pattern(700, 1);
    const auto staged = writer.stage(bytes);
    ASSERT_TRUE(staged);
    auto claimed = reader.claim(*staged);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(*claimed, bytes);
    EXPECT_EQ(asked, std::vector<std::size_t>{700});
    EXPECT_EQ(claimed->data(), room_data);
}

TEST(UploadRing, RefusesClaimsItCannotServe) {
    Ring ring(1000);
    const auto staged = ring.writer.stage(pattern(100, 1));
    ASSERT_TRUE(staged);
    const struct {
        const char* name;
        StagedUpload upload;
    } refused[] = {
        {"empty", {0, 0}},
        {"longer than the ring", {0, 1001}},
        {"across the end", {950, 100}},
        {"across the end of a later lap", {1950, 100}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const auto claimed = ring.reader.claim(c.upload);
        ASSERT_FALSE(claimed);
        EXPECT_EQ(claimed.error(), "the staged bytes lie outside the shared memory");
    }
    ASSERT_TRUE(ring.reader.claim(*staged));
    const auto again = ring.reader.claim(*staged);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "the staged bytes were already taken or overwritten");
}

TEST(UploadRing, RefusesClaimsBeyondTheRoomAfterTheReadMark) {
    // The writer stages up to a lap past the read mark, or, once it has gone back to the
    // beginning with nothing unread, up to the end of the lap after the mark's.
    const struct {
        const char* name;
        std::uint64_t mark;
        StagedUpload upload;
        bool staged_maybe;
    } cases[] = {
        {"the rest of the mark's lap", 300, {300, 700}, true},
        {"the whole next lap, the rest of the mark's skipped", 300, {1000, 1000}, true},
        {"the end of the next lap", 300, {1700, 300}, true},
        {"past the next lap", 300, {2000, 1}, false},
        {"two laps on", 300, {2999, 1}, false},
        {"overflowing the byte count", 300, {18446744073709551000u, 600}, false},
        {"a whole lap from a mark at a lap's start", 1000, {1000, 1000}, true},
        {"a lap ahead of a mark at a lap's start", 1000, {2000, 1}, false},
        {"a lap ahead of the first mark", 0, {1000, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(1000);
        if (c.mark > 0)
            ASSERT_TRUE(ring.reader.claim(*ring.writer.stage(pattern(c.mark, 1))));
        const auto claimed = ring.reader.claim(c.upload);
        if (c.staged_maybe) {
            ASSERT_TRUE(claimed) << claimed.error();
            EXPECT_EQ(claimed->size(), c.upload.length);
        } else {
            ASSERT_FALSE(claimed);
            EXPECT_EQ(claimed.error(), "the staged bytes lie beyond what can have been staged");
        }
    }
}

TEST(UploadRing, ARefusedClaimMovesNothing) {
    Ring ring(1024);
    const auto first = ring.writer.stage(pattern(100, 1));
    ASSERT_TRUE(first && ring.reader.claim(*first));
    const auto second = ring.writer.stage(pattern(100, 2));
    ASSERT_TRUE(second);
    ASSERT_FALSE(ring.reader.claim({4096, 100}));
    ASSERT_FALSE(ring.reader.claim({18446744073709550592u, 1024}));
    // The staged bytes are still there, and the first stays taken.
    EXPECT_EQ(*ring.reader.claim(*second), pattern(100, 2));
    EXPECT_FALSE(ring.reader.claim(*first));
}

TEST(UploadRing, AReadPositionThatCannotBeRightStopsStaging) {
    for (const std::uint64_t written : {std::uint64_t{5000}, ~std::uint64_t{0}}) {
        Ring ring(1000);
        std::memcpy(ring.memory.data(), &written, sizeof written);
        EXPECT_FALSE(ring.writer.stage(pattern(10, 1)));
    }
}

TEST(UploadRing, TheHeaderTextNamesPositionAndLength) {
    EXPECT_EQ(staged_upload_text({12, 345}), "12/345");
    EXPECT_EQ(parse_staged_upload("12/345"), (StagedUpload{12, 345}));
    EXPECT_EQ(parse_staged_upload("18446744073709551615/1"),
              (StagedUpload{18446744073709551615u, 1}));
    for (const char* text : {"", "12", "/", "12/", "/345", "12/345/6", " 12/345", "12/345 ", "-1/5",
                             "+1/5", "0x10/5", "1.5/5", "18446744073709551616/1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_staged_upload(text));
    }
}

} // namespace
} // namespace lumaro
