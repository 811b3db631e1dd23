/*
 * Decides whether a push may run, by the disk's reserve and the account's quota. Pushes that add
 * nothing skip both checks and may draw on the reserve. Others run once if both allow it; any
 * refusal is held back until the purges among the operations have been pushed by themselves, and
 * is then returned.
 */
#include "push_space.h"

#include <algorithm>
#include <iostream>

#include "sqlite_db.h"
#include "storage_full.h"

namespace cloud {

namespace {

// Invalid operations count as adding nothing, so they neither use quota nor trigger the space
// checks.
bool adds_data(const PushOp& op) {
    return op.valid && op.op_type != "purge";
}

// An upper bound of what the push adds: an update's patch never grows a record by more.
std::int64_t bytes_added(const std::vector<PushOp>& ops) {
    std::int64_t bytes = 0;
    for (const PushOp& op : ops) {
        if (adds_data(op)) {
            bytes += static_cast<std::int64_t>(op.payload.dump().size());
        }
    }
    return bytes;
}

Reply outcome_reply(const PushOutcome& out) {
    return Reply::ok(Json{{"applied", out.applied}, {"conflicts", out.conflicts}});
}

// A push that frees space: on a full disk it may use the room kept for such writes.
PushOutcome push_freeing(AppContext& app, const SessionAuth& s, const std::vector<PushOp>& ops,
                         std::int64_t device_cursor) {
    PushOutcome out;
    try {
        out = app.storage.push(s.user_id, s.session_id, ops, device_cursor, app.clock.now_ms());
    } catch (const StorageFull&) {
        // The reserve is opened only after a first failure and the push is tried once more; a
        // second StorageFull goes on to the caller.
        app.space.before_essential_write();
        out = app.storage.push(s.user_id, s.session_id, ops, device_cursor, app.clock.now_ms());
    }
    return out;
}

} // namespace

Reply push_within_space(AppContext& app, const SessionAuth& s, const std::vector<PushOp>& ops,
                        std::int64_t device_cursor) {
    // An empty list also takes this way.
    if (std::none_of(ops.begin(), ops.end(), adds_data)) {
        return outcome_reply(push_freeing(app, s, ops, device_cursor));
    }
    std::optional<Reply> refusal;
    const auto user = app.storage.user(s.user_id);
    if (!app.space.before_write()) {
        // Kept rather than returned, because the purges below must still run.
        refusal = storage_full("the space kept for sign-in is in use");
    } else if (user && user->used_bytes + bytes_added(ops) > user->quota_bytes) {
        // Filling the quota exactly is allowed: with 900 of 1000 bytes used, adding 100 passes and
        // 101 is refused.
        refusal = Reply::fail(413, 41301, "云空间不足");
    } else {
        try {
            return outcome_reply(
                app.storage.push(s.user_id, s.session_id, ops, device_cursor, app.clock.now_ms()));
        } catch (const StorageFull& e) {
            refusal = storage_full(e.what());
        }
    }
    std::vector<PushOp> purges;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(purges),
                 [](const PushOp& op) { return op.valid && op.op_type == "purge"; });
    if (!purges.empty()) {
        // The outcome is dropped: the client sees the refusal even though its purges were applied.
        push_freeing(app, s, purges, device_cursor);
    }
    return *refusal;
}

} // namespace cloud
