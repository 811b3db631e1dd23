#pragma once

#include "support/command.h"

#include <span>

namespace lumaro {

// A 32-bit float as a JSON number whose text is the shortest that reads back as the same
// float (0.1f is written 0.1, not 0.10000000149011612); a value that is not finite is null.
Json float_json(float value);
Json float_json_array(std::span<const float> values);

} // namespace lumaro
