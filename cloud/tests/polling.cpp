/*
 * Repeats a check until it holds or time runs out, asking before it looks at the clock, so even a
 * zero limit asks once.
 */
#include "polling.h"

#include <thread>

namespace cloud_test {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit,
                std::chrono::milliseconds every) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
    return true;
}

} // namespace cloud_test
