/*
 * Keeps, for each path that passed a check, the stat fields of its file, and compares them with a
 * fresh stat when asked again. The mutex guards the map alone: stat calls and the check itself run
 * unlocked, so a slow check does not hold up other callers.
 */
#include "platform/checked_programs.h"

namespace lumaro {

namespace {

std::chrono::nanoseconds since_epoch(const timespec& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

} // namespace

bool CheckedPrograms::identify(const std::filesystem::path& program, Identity& out) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0)
        return false;
    out = {st.st_dev,
           st.st_ino,
           st.st_size,
           st.st_mode,
           since_epoch(st.st_mtim),
           since_epoch(st.st_ctim)};
    return true;
}

bool CheckedPrograms::remembers(const std::filesystem::path& program) const {
    Identity now{};
    if (!identify(program, now))
        return false;
    const std::lock_guard lock(mutex_);
    const auto it = passed_.find(program);
    return it != passed_.end() && it->second == now;
}

bool CheckedPrograms::check(const std::filesystem::path& program,
                            const std::function<bool()>& passes) {
    {
        const std::lock_guard lock(mutex_);
        // Goes before the check runs, so a check that fails or throws leaves no older pass behind.
        passed_.erase(program);
    }
    const auto started = std::chrono::system_clock::now().time_since_epoch();
    Identity before{};
    const bool known = identify(program, before);
    if (!passes())
        return false;
    // With a settle of 2 s and a check started at 100 s, a change time of 98 s is remembered and
    // one of 99 s is not.
    Identity after{};
    // A file changed while it was checked, or too recently, is checked again next time.
    if (known && identify(program, after) && after == before && before.ctime <= started - settle_) {
        const std::lock_guard lock(mutex_);
        passed_.insert_or_assign(program, before);
    }
    return true;
}

} // namespace lumaro
