/*
 * Keeps a bounded, expiring list of approved folders and decides whether a write's parent folder
 * lies within one. Each entry pairs a path with a descriptor opened at approval; a check opens the
 * path again, requires both to be the same object, and then compares canonical paths. One mutex
 * guards the entries.
 */
#include "commands/approved_dir_queue.h"

#include "platform/open_folder.h"

#include <algorithm>

namespace lumaro {

void ApprovedDirQueue::remember(std::string dir) {
    // Opened before `dir` is moved into the entry, and before locking, so a slow file system does
    // not hold up other threads here.
    auto opened = open_folder(dir);
    UniqueFd folder = opened ? std::move(opened->fd) : UniqueFd();
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(dir), now_(), std::move(folder)});
    while (entries_.size() > kCapacity)
        entries_.pop_front();
}

// The caller must already hold the mutex. An entry expires at exactly 7200 seconds, not just
// after.
void ApprovedDirQueue::drop_expired(Clock::time_point now) {
    // An approval stamped later than now has no age yet and stays.
    std::erase_if(entries_, [now](const ApprovedDir& entry) {
        return entry.approved_at <= now && now - entry.approved_at >= kLifetime;
    });
}

bool ApprovedDirQueue::approves(std::string_view canonical_parent) {
    std::lock_guard lock(mutex_);
    drop_expired(now_());
    return std::any_of(entries_.begin(), entries_.end(), [&](const ApprovedDir& entry) {
        const auto dir = open_folder(entry.dir);
        return dir.ok() && entry.folder && same_object(dir->fd.get(), entry.folder.get()) &&
               folder_contains(dir->canonical, canonical_parent);
    });
}

std::size_t ApprovedDirQueue::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

ApprovedDirQueue& approved_dirs() {
    // Created on the first call; the language makes this initialization happen once even when
    // threads race.
    static ApprovedDirQueue queue;
    return queue;
}

bool folder_contains(std::string_view outer, std::string_view inner) {
    if (!inner.starts_with(outer))
        return false;
    const std::string_view rest = inner.substr(outer.size());
    // A bare prefix is not enough: "/a/b" contains "/a/b/c" but not "/a/bc". The last test serves
    // an outer folder such as "/", where the rest of "/a" is "a", without a leading slash.
    return rest.empty() || rest.starts_with('/') || outer.ends_with('/');
}

} // namespace lumaro
