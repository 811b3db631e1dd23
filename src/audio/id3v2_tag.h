#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumaro {

// The length of the ID3v2 tags at the start of `data` (0 when there is none), so that the
// stream behind them can be probed. Tags that would swallow the whole input are not skipped.
std::size_t id3v2_prefix_length(std::span<const std::uint8_t> data);

} // namespace lumaro
