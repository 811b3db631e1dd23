#pragma once

#include "support/result.h"

#include <cstdint>
#include <span>

namespace lumaro {

// Where decoded 16-bit PCM goes as it is made, piece by piece.
class PcmSink {
  public:
    virtual ~PcmSink() = default;
    virtual Result<void> append(std::span<const std::uint8_t> pcm) = 0;
};

} // namespace lumaro
