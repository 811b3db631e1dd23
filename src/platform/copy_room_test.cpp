#include "platform/copy_room.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace lumaro {
namespace {

// The flags the system keeps for the mapping that holds `address`.
std::string mapping_flags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(maps, line)) {
        std::uintptr_t first = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> first >> dash >> end && dash == '-') {
            inside = at >= first && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

TEST(CopyRoom, GivesEmptyBytesWithTheRoomAskedFor) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{40} << 20}) {
        SCOPED_TRACE(size);
        const Bytes room = room_for_copy(size);
        EXPECT_TRUE(room.empty());
        EXPECT_GE(room.capacity(), size);
    }
}

TEST(CopyRoom, LargeRoomIsOfferedHugePages) {
    const std::size_t size = std::size_t{40} << 20;
    const Bytes room = room_for_copy(size);
    // A point well inside the room, away from its ends, which keep ordinary pages.
    const auto* middle = room.data() + size / 2;
    EXPECT_NE(mapping_flags(middle).find(" hg"), std::string::npos) << mapping_flags(middle);
}

} // namespace
} // namespace lumaro
