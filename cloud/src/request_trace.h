#pragma once

#include <chrono>
#include <cstdint>

namespace cloud {

// Per-request facts for the log line; each request runs start to end on one worker thread.
struct RequestTrace {
    std::chrono::steady_clock::time_point started;
    std::int64_t user_id = 0;
};

RequestTrace& current_trace();

} // namespace cloud
