#pragma once

#include "app/app_context.h"

#include <functional>

namespace lumaro::shell {

// Runs `make` on a thread of its own with an 8 MiB stack and waits for it. A thread that
// cannot be created, or a `make` that throws, ends the process with exit code 101.
ApplicationContext build_on_context_thread(const std::function<ApplicationContext()>& make);

inline constexpr int kStartFailed = 101;

} // namespace lumaro::shell
