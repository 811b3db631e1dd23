/*
 * Checks the shared mapping from both sides within one process: a duplicated descriptor plays the
 * part of the other process and is mapped a second time. The cases cover visibility of writes, the
 * sealed size, page rounding when discarding, and descriptors that cannot be mapped.
 */
#include "platform/shared_memory.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lumaro {
namespace {

TEST(SharedMemory, ASecondMappingSeesTheSameBytes) {
    auto created = SharedMemory::create(1 << 20);
    ASSERT_TRUE(created) << created.error();
    // dup gives the second object a descriptor of its own, as each takes ownership of the one it
    // holds.
    auto mapped = SharedMemory::map(UniqueFd(dup(created->fd())));
    ASSERT_TRUE(mapped) << mapped.error();
    ASSERT_EQ(mapped->bytes().size(), std::size_t{1} << 20);
    std::memcpy(created->bytes().data() + 1000, "staged", 6);
    EXPECT_EQ(std::memcmp(mapped->bytes().data() + 1000, "staged", 6), 0);
}

TEST(SharedMemory, ItsSizeCannotBeChangedFromTheOtherSide) {
    auto created = SharedMemory::create(4096);
    ASSERT_TRUE(created);
    // Emptying, shrinking and growing the 4096-byte region must all be refused.
    for (const off_t size : {off_t{0}, off_t{2048}, off_t{8192}})
        EXPECT_NE(ftruncate(created->fd(), size), 0) << size;
    // A write seal would be a new seal, which the seal on sealing forbids.
    EXPECT_NE(fcntl(created->fd(), F_ADD_SEALS, F_SEAL_WRITE), 0);
}

TEST(SharedMemory, DiscardingGivesBackOnlyTheWholePagesInTheRange) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto created = SharedMemory::create(8 * page);
    ASSERT_TRUE(created);
    auto mapped = SharedMemory::map(UniqueFd(dup(created->fd())));
    ASSERT_TRUE(mapped);
    std::memset(created->bytes().data(), 0xAB, 8 * page);
    // From the middle of page 1 to the middle of page 5: pages 2 to 4 go, and a range running
    // past the end stops there.
    created->discard(page + page / 2, 4 * page);
    // Asks for pages 7 to 10 of an 8-page region, so only page 7 is freed.
    created->discard(7 * page, 4 * page);
    const auto* bytes = reinterpret_cast<const unsigned char*>(mapped->bytes().data());
    // Half-page steps probe both halves of the partly covered pages: byte 1.5 * page lies in the
    // requested range, yet keeps 0xAB because page 1 is not wholly inside.
    for (std::size_t at = 0; at < 8 * page; at += page / 2) {
        const bool gone = (at >= 2 * page && at < 5 * page) || at >= 7 * page;
        EXPECT_EQ(bytes[at], gone ? 0 : 0xAB) << at;
    }
}

TEST(SharedMemory, MappingNeedsAUsableDescriptor) {
    EXPECT_FALSE(SharedMemory::map(UniqueFd(-1)));
    // A new memfd has length zero, so fstat succeeds and the size check is what fails.
    UniqueFd empty(memfd_create("empty", MFD_CLOEXEC));
    ASSERT_TRUE(empty);
    const auto mapped = SharedMemory::map(std::move(empty));
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error(), "the shared memory is empty");
}

} // namespace
} // namespace lumaro
