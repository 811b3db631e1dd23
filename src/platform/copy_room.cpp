#include "platform/copy_room.h"

#include <cstdint>
#include <sys/mman.h>

namespace lumaro {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

} // namespace

Bytes room_for_copy(std::size_t size) {
    Bytes bytes;
    bytes.reserve(size);
    // Only the huge pages wholly inside the room; failing leaves ordinary pages.
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t end = (start + size) / kHugePage * kHugePage;
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    return bytes;
}

} // namespace lumaro
