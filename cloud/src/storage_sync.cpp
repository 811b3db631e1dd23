#include "storage.h"

#include <algorithm>
#include <map>
#include <set>

namespace cloud {

namespace {

constexpr std::int64_t kAppliedOpsKeepMs = 30LL * 24 * 3600 * 1000;

Json dump_safe(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

using RecordKey = std::pair<std::string, std::string>;

// Conflicts carry the cloud's record as it stands after the whole push, when there is one: the
// page puts it over its own copy after settling the applied ops, so an older state would undo
// later ones, and a record a later upsert of the push brought back must not be dropped.
class ConflictRecords {
  public:
    void reply_with_record(std::size_t conflict, const RecordKey& key, const Json& now) {
        pending_.emplace_back(conflict, key);
        final_.try_emplace(key, now);
    }
    // Only records with a conflict are followed; earlier changes are already in `now`.
    void changed(const RecordKey& key, const Json& record) {
        if (const auto it = final_.find(key); it != final_.end()) {
            it->second = record;
        }
    }
    void removed(const RecordKey& key) { changed(key, nullptr); }
    void fill(Json& conflicts) const {
        for (const auto& [index, key] : pending_) {
            if (const auto it = final_.find(key); it != final_.end() && !it->second.is_null()) {
                conflicts[index]["server"] = it->second;
            }
        }
    }

  private:
    std::vector<std::pair<std::size_t, RecordKey>> pending_;
    std::map<RecordKey, Json> final_;
};

} // namespace

namespace {

// Outcomes kept for retries: the first word tells applied from conflict, the rest the reason.
std::string stored_outcome(const Decision& d) {
    if (d.kind != Decision::Kind::Conflict) {
        return "applied";
    }
    if (d.conflict_with_server) {
        return "conflict_server";
    }
    return d.reason == ConflictReason::Unknown ? "conflict_unknown" : "conflict";
}

ConflictReason stored_reason(const std::string& outcome) {
    if (outcome == "conflict_server") {
        return ConflictReason::Stale;
    }
    return outcome == "conflict_unknown" ? ConflictReason::Unknown : ConflictReason::Purged;
}

// A record's later ops in one push rest on the state its earlier ones left; once one of them
// is not applied, that state never existed here, whatever version number it reached. Plain
// upserts rest on no state.
bool rests_on_earlier_state(const PushOp& op) {
    return op.op_type != "update" || op.base_version.has_value();
}

} // namespace

void Storage::restate(std::int64_t user_id, std::int64_t seq, const RecordKey& key,
                      const std::optional<StoredRecord>& current, bool tombstoned) {
    const auto& [type, id] = key;
    if (current) {
        append_log(user_id, seq, type, id, "update", dump_safe(current->data), current->version,
                   "");
        db_.query("UPDATE records SET seq = ? WHERE user_id = ? AND entity_type = ? AND "
                  "entity_id = ?",
                  seq, user_id, type, id)
            .run();
    } else if (tombstoned) {
        append_purge(user_id, seq, type, id, "");
    }
}

PushOutcome Storage::push(std::int64_t user_id, const std::string& session_id,
                          const std::vector<PushOp>& ops, std::int64_t device_cursor,
                          std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    db_.query("DELETE FROM applied_ops WHERE user_id = ? AND at < ?", user_id,
              now_ms - kAppliedOpsKeepMs)
        .run();
    const std::int64_t first_seq = last_seq(user_id);
    std::int64_t seq = first_seq;
    // What the device says it has applied; never more than the log holds.
    const std::int64_t cursor = std::clamp<std::int64_t>(device_cursor, 0, first_seq);
    PushOutcome out;
    ConflictRecords conflict_records;
    std::set<RecordKey> not_applied;
    std::set<RecordKey> refused_for_size;
    std::set<RecordKey> restated;
    for (const PushOp& op : ops) {
        Json conflict = {
            {"op_id", op.op_id}, {"entity_type", op.entity_type}, {"entity_id", op.entity_id}};
        const RecordKey key{op.entity_type, op.entity_id};
        if (op.too_large ||
            (op.valid && refused_for_size.contains(key) && rests_on_earlier_state(op))) {
            // Refused for its size, with the edits resting on it, and not remembered: the page
            // keeps the record and its ops queued, to be sent again once they fit.
            refused_for_size.insert(key);
            conflict["reason"] = reason_name(ConflictReason::TooLarge);
            out.conflicts.push_back(std::move(conflict));
            continue;
        }
        if (!op.valid) {
            conflict["reason"] = reason_name(ConflictReason::Invalid);
            out.conflicts.push_back(std::move(conflict));
            continue;
        }
        const std::string op_id = op.op_id.get<std::string>();
        std::optional<StoredRecord> current;
        bool tombstoned = false;
        bool own_latest = false;
        std::string earlier;
        {
            // The record, its tombstone and an earlier outcome of this op, in one lookup.
            auto q = db_.query("SELECT r.version, r.data, t.seq IS NOT NULL, a.outcome, "
                               "r.born_session = ?5 OR r.born_seq <= ?6, "
                               "COALESCE(l.origin_session = ?5, 0), "
                               "r.writer_session = ?5 OR r.seq <= ?6 "
                               "FROM (SELECT 1) "
                               "LEFT JOIN records r ON r.user_id = ?1 AND r.entity_type = ?2 AND "
                               "r.entity_id = ?3 "
                               "LEFT JOIN tombstones t ON t.user_id = ?1 AND t.entity_type = ?2 "
                               "AND t.entity_id = ?3 "
                               "LEFT JOIN applied_ops a ON a.user_id = ?1 AND a.op_id = ?4 "
                               "LEFT JOIN oplog l ON l.user_id = ?1 AND l.seq = r.seq",
                               user_id, op.entity_type, op.entity_id, op_id, session_id, cursor);
            q.step();
            own_latest = q.int64(5) != 0;
            if (!q.is_null(0)) {
                current = StoredRecord{q.int64(0), Json::parse(q.text(1)), q.int64(4) != 0,
                                       q.int64(6) != 0};
            }
            tombstoned = q.int64(2) != 0;
            earlier = q.text(3);
        }
        if (!earlier.empty()) {
            // A retry after a lost reply: the first outcome again, nothing re-applied.
            if (earlier == "applied") {
                // While the reply was lost, the device may have pulled past the state the op
                // left, or a later one, with the op still queued: the record as it stands now
                // goes out again, so its next pull brings that state back.
                if (restated.insert(key).second) {
                    restate(user_id, ++seq, key, current, tombstoned);
                }
                out.applied.push_back(op_id);
            } else {
                not_applied.insert(key);
                conflict_records.reply_with_record(out.conflicts.size(), key,
                                                   current ? current->data : Json());
                conflict["reason"] = reason_name(stored_reason(earlier));
                out.conflicts.push_back(std::move(conflict));
            }
            continue;
        }
        Decision d = not_applied.contains(key) && rests_on_earlier_state(op)
                         ? Decision{Decision::Kind::Conflict, nullptr, 0, current.has_value()}
                         : decide(op, current, tombstoned);
        switch (d.kind) {
        case Decision::Kind::Store: {
            const std::string data = dump_safe(d.record);
            // An edit laid over a state someone else wrote (or an echo) goes back to its device:
            // a pull that met that state while the edit waited in its queue passed it by.
            const bool echo = d.echo || (current && !own_latest);
            append_log(user_id, ++seq, op.entity_type, op.entity_id, op.op_type, data, d.version,
                       echo ? std::string() : session_id);
            // An upsert laid over a state the device never had leaves one it does not have.
            const std::string writer = d.echo && current && !current->seen ? "" : session_id;
            // A record stored where none was starts a new incarnation.
            db_.query("INSERT INTO records(user_id, entity_type, entity_id, version, data, seq, "
                      "born_seq, born_session, writer_session) "
                      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8) "
                      "ON CONFLICT(user_id, entity_type, entity_id) "
                      "DO UPDATE SET version = excluded.version, data = excluded.data, "
                      "seq = excluded.seq, writer_session = excluded.writer_session",
                      user_id, op.entity_type, op.entity_id, d.version, data, seq, session_id,
                      writer)
                .run();
            if (tombstoned) {
                db_.query("DELETE FROM tombstones WHERE user_id = ? AND entity_type = ? AND "
                          "entity_id = ?",
                          user_id, op.entity_type, op.entity_id)
                    .run();
            }
            conflict_records.changed(key, d.record);
            out.applied.push_back(op_id);
            break;
        }
        case Decision::Kind::Purge:
            if (current) {
                db_.query("DELETE FROM records WHERE user_id = ? AND entity_type = ? AND "
                          "entity_id = ?",
                          user_id, op.entity_type, op.entity_id)
                    .run();
            }
            append_purge(user_id, ++seq, op.entity_type, op.entity_id, session_id);
            conflict_records.removed(key);
            out.applied.push_back(op_id);
            break;
        case Decision::Kind::Conflict:
            not_applied.insert(key);
            conflict_records.reply_with_record(out.conflicts.size(), key,
                                               current ? current->data : Json());
            conflict["reason"] = reason_name(d.reason);
            out.conflicts.push_back(std::move(conflict));
            break;
        }
        db_.query("INSERT INTO applied_ops(user_id, op_id, outcome, entity_type, entity_id, at) "
                  "VALUES(?, ?, ?, ?, ?, ?)",
                  user_id, op_id, stored_outcome(d), op.entity_type, op.entity_id, now_ms)
            .run();
    }
    if (seq != first_seq) {
        save_last_seq(user_id, seq);
    }
    tx.commit();
    conflict_records.fill(out.conflicts);
    return out;
}

PullPage Storage::pull(std::int64_t user_id, const std::string& session_id, std::int64_t cursor,
                       int limit) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    ReadTransaction read(db);
    std::int64_t last_seq = 0;
    {
        auto q = db.query("SELECT last_seq FROM users WHERE id = ?", user_id);
        if (q.step()) {
            last_seq = q.int64(0);
        }
    }
    PullPage page;
    page.next_cursor = cursor;
    if (cursor >= last_seq) {
        // Also a cursor from before a server data reset: start again from the log's end.
        page.next_cursor = last_seq;
        return page;
    }
    // Each scanned entry hands over its record as it stands now (or its purge), so a device
    // past an entry always holds the record's current incarnation. Records whose latest entry
    // is the caller's own are left out: the device already holds that state or a newer one,
    // and an older state could bring back what it removed.
    auto q = db.query("SELECT o.seq, o.entity_type, o.entity_id, o.op_type, o.payload, o.version, "
                      "r.data, r.version, r.born_seq, t.seq IS NOT NULL, l.origin_session "
                      "FROM oplog o LEFT JOIN records r ON r.user_id = o.user_id AND "
                      "r.entity_type = o.entity_type AND r.entity_id = o.entity_id "
                      "LEFT JOIN tombstones t ON t.user_id = o.user_id AND "
                      "t.entity_type = o.entity_type AND t.entity_id = o.entity_id "
                      "LEFT JOIN oplog l ON l.user_id = o.user_id AND "
                      "l.seq = COALESCE(r.seq, t.seq, o.seq) "
                      "WHERE o.user_id = ? AND o.seq > ? ORDER BY o.seq LIMIT ?",
                      user_id, cursor, limit);
    std::vector<Json> scanned;
    std::map<RecordKey, std::size_t> last_of;
    while (q.step()) {
        page.next_cursor = q.int64(0);
        if (q.text(10) == session_id) {
            continue;
        }
        Json op = {{"entity_type", q.text(1)}, {"entity_id", q.text(2)}, {"seq", q.int64(0)}};
        if (!q.is_null(6)) {
            // A device that has not pulled past the incarnation's birth may hold another one.
            op["op_type"] = q.int64(8) > cursor ? "create" : "update";
            op["payload"] = Json::parse(q.text(6));
            op["version"] = q.int64(7);
        } else if (q.int64(9) != 0) {
            op["op_type"] = "purge";
            op["payload"] = nullptr;
            op["version"] = nullptr;
        } else {
            op["op_type"] = q.text(3);
            op["payload"] = q.is_null(4) ? Json() : Json::parse(q.text(4));
            op["version"] = q.is_null(5) ? Json() : Json(q.int64(5));
        }
        last_of[RecordKey{q.text(1), q.text(2)}] = scanned.size();
        scanned.push_back(std::move(op));
    }
    // A record touched several times in the page is handed over once, at its last entry.
    for (std::size_t i = 0; i < scanned.size(); ++i) {
        const RecordKey key{scanned[i]["entity_type"], scanned[i]["entity_id"]};
        if (last_of[key] == i) {
            page.ops.push_back(std::move(scanned[i]));
        }
    }
    page.has_more = page.next_cursor < last_seq;
    return page;
}

Json Storage::snapshot(std::int64_t user_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    ReadTransaction read(db);
    Json data = Json::object();
    for (std::string_view type : kEntityTypes) {
        data[std::string(type)] = Json::array();
    }
    {
        auto q = db.query("SELECT entity_type, data FROM records WHERE user_id = ? "
                          "ORDER BY entity_type, entity_id",
                          user_id);
        while (q.step()) {
            data[q.text(0)].push_back(Json::parse(q.text(1)));
        }
    }
    auto q = db.query("SELECT last_seq FROM users WHERE id = ?", user_id);
    const std::int64_t seq = q.step() ? q.int64(0) : 0;
    return Json{{"data", std::move(data)}, {"seq", seq}};
}

ResetOutcome Storage::reset_cloud(std::int64_t user_id, const std::string& session_id) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    ResetOutcome out;
    for (std::string_view type : kEntityTypes) {
        out.deleted[count_key(type)] = 0;
    }
    std::int64_t seq = last_seq(user_id);
    std::vector<std::pair<std::string, std::string>> keys;
    {
        auto q = db_.query("SELECT entity_type, entity_id FROM records WHERE user_id = ?", user_id);
        while (q.step()) {
            keys.emplace_back(q.text(0), q.text(1));
        }
    }
    for (const auto& [type, id] : keys) {
        const std::string key = count_key(type);
        out.deleted[key] = out.deleted[key].get<std::int64_t>() + 1;
        // Other devices learn of the reset through these purges.
        append_purge(user_id, ++seq, type, id, session_id);
    }
    save_last_seq(user_id, seq);
    db_.query("DELETE FROM records WHERE user_id = ?", user_id).run();
    {
        auto q = db_.query("SELECT id, size, status FROM files WHERE user_id = ?", user_id);
        while (q.step()) {
            StoredFile f;
            f.user_id = user_id;
            f.id = q.text(0);
            f.size = q.int64(1);
            f.status = q.text(2);
            out.files.push_back(f);
        }
    }
    db_.query("DELETE FROM files WHERE user_id = ?", user_id).run();
    db_.query("UPDATE users SET used_bytes = 0 WHERE id = ?", user_id).run();
    {
        auto q =
            db_.query("SELECT file, size, uploaded_at FROM archives WHERE user_id = ?", user_id);
        if (q.step()) {
            out.archive = ArchiveInfo{q.text(0), q.int64(1), q.int64(2)};
        }
    }
    db_.query("DELETE FROM archives WHERE user_id = ?", user_id).run();
    tx.commit();
    return out;
}

} // namespace cloud
