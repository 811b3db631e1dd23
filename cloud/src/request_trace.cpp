/*
 * Gives each thread its own trace, built on first use and returned by reference.
 */
#include "request_trace.h"

namespace cloud {

RequestTrace& current_trace() {
    thread_local RequestTrace trace;
    return trace;
}

} // namespace cloud
