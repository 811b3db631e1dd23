#pragma once

#include "support/command.h"

#include <string>

namespace lumaro {

// The reply of a command whose body is not part of this build yet.
inline Error not_available(const std::string& command) {
    return fail("该功能暂不可用: " + command);
}

} // namespace lumaro
