#pragma once

#include "support/command.h"

#include <cstddef>

namespace lumaro {

// Empty bytes with room for `size` of them, none written yet. Large room asks the system for
// huge pages: copying into fresh memory otherwise faults in each 4 KiB page on its own, which
// costs several times the copy.
Bytes room_for_copy(std::size_t size);

} // namespace lumaro
