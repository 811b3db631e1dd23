#pragma once

#include <optional>
#include <string>

namespace lumaro {

// The value of an environment variable, or nullopt when it is not set.
std::optional<std::string> environment_value(const char* name);

} // namespace lumaro
