/*
 * Turns a write that ran out of space into a 507 reply. File writers pass their errno to
 * write_failed, which sends ENOSPC and EDQUOT on to storage_full and hands back the caller's own
 * reply for other errors.
 */
#include "storage_full.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>

namespace cloud {

Reply storage_full(const std::string& cause) {
    using std::chrono::steady_clock;
    static std::atomic<steady_clock::rep> last_logged{0};
    const steady_clock::rep now = steady_clock::now().time_since_epoch().count();
    const steady_clock::rep minute =
        std::chrono::duration_cast<steady_clock::duration>(std::chrono::minutes(1)).count();
    steady_clock::rep last = last_logged.load();
    // When several threads read the same `last`, the exchange lets one of them log; the others
    // skip the line but still reply. Zero means nothing was logged yet.
    if ((last == 0 || now - last >= minute) && last_logged.compare_exchange_strong(last, now)) {
        std::cerr << "lumaro-cloud: disk full, writes refused: " << cause << "\n";
    }
    return Reply::fail(507, 50700, "云端存储空间不足，请稍后重试");
}

Reply write_failed(int err, const std::string& cause, Reply otherwise) {
    if (err == ENOSPC || err == EDQUOT) {
        return storage_full(cause);
    }
    return otherwise;
}

} // namespace cloud
