/*
 * Copies an environment variable into a string, keeping unset apart from set but empty.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace lumaro {

std::optional<std::string> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

} // namespace lumaro
