#include "storage.h"

#include <map>

namespace cloud {

namespace {

constexpr std::int64_t kAppliedOpsKeepMs = 30LL * 24 * 3600 * 1000;

Json dump_safe(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

using RecordKey = std::pair<std::string, std::string>;

// Conflicts carry the cloud's record as it stands after the whole push: the page puts it over
// its own copy after settling the applied ops, so an older state would undo later ones.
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

PushOutcome Storage::push(std::int64_t user_id, const std::string& session_id,
                          const std::vector<PushOp>& ops, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    db_.query("DELETE FROM applied_ops WHERE user_id = ? AND at < ?", user_id,
              now_ms - kAppliedOpsKeepMs)
        .run();
    const std::int64_t first_seq = last_seq(user_id);
    std::int64_t seq = first_seq;
    std::int64_t pulled_seq = 0;
    {
        auto q = db_.query("SELECT pulled_seq FROM sessions WHERE id = ?", session_id);
        if (q.step()) {
            pulled_seq = q.int64(0);
        }
    }
    PushOutcome out;
    ConflictRecords conflict_records;
    for (const PushOp& op : ops) {
        Json conflict = {
            {"op_id", op.op_id}, {"entity_type", op.entity_type}, {"entity_id", op.entity_id}};
        if (!op.valid) {
            out.conflicts.push_back(std::move(conflict));
            continue;
        }
        const std::string op_id = op.op_id.get<std::string>();
        const RecordKey key{op.entity_type, op.entity_id};
        std::optional<StoredRecord> current;
        bool tombstoned = false;
        bool own_latest = false;
        std::string earlier;
        {
            // The record, its tombstone and an earlier outcome of this op, in one lookup.
            auto q =
                db_.query("SELECT r.version, r.data, t.seq IS NOT NULL, a.outcome, "
                          "r.born_session = ?5 OR r.born_seq <= ?6, "
                          "COALESCE(l.origin_session = ?5, 0) "
                          "FROM (SELECT 1) "
                          "LEFT JOIN records r ON r.user_id = ?1 AND r.entity_type = ?2 AND "
                          "r.entity_id = ?3 "
                          "LEFT JOIN tombstones t ON t.user_id = ?1 AND t.entity_type = ?2 "
                          "AND t.entity_id = ?3 "
                          "LEFT JOIN applied_ops a ON a.user_id = ?1 AND a.op_id = ?4 "
                          "LEFT JOIN oplog l ON l.user_id = ?1 AND l.seq = r.seq",
                          user_id, op.entity_type, op.entity_id, op_id, session_id, pulled_seq);
            q.step();
            if (!q.is_null(0)) {
                current = StoredRecord{q.int64(0), Json::parse(q.text(1)), q.int64(4) != 0};
            }
            tombstoned = q.int64(2) != 0;
            earlier = q.text(3);
            own_latest = q.int64(5) != 0;
        }
        if (!earlier.empty()) {
            // A retry after a lost reply: the first outcome again, nothing re-applied.
            if (earlier == "applied") {
                out.applied.push_back(op_id);
            } else {
                if (earlier == "conflict_server" && current) {
                    conflict_records.reply_with_record(out.conflicts.size(), key, current->data);
                }
                out.conflicts.push_back(std::move(conflict));
            }
            continue;
        }
        const Decision d = decide(op, current, tombstoned);
        std::string outcome = "applied";
        switch (d.kind) {
        case Decision::Kind::Store: {
            const std::string data = dump_safe(d.record);
            // An edit laid over a state someone else wrote (or an echo) goes back to its device:
            // a pull that met that state while the edit waited in its queue passed it by.
            const bool echo = d.echo || (current && !own_latest);
            append_log(user_id, ++seq, op.entity_type, op.entity_id, op.op_type, data, d.version,
                       echo ? std::string() : session_id);
            // A record stored where none was starts a new incarnation.
            db_.query("INSERT INTO records(user_id, entity_type, entity_id, version, data, seq, "
                      "born_seq, born_session) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7) "
                      "ON CONFLICT(user_id, entity_type, entity_id) "
                      "DO UPDATE SET version = excluded.version, data = excluded.data, "
                      "seq = excluded.seq",
                      user_id, op.entity_type, op.entity_id, d.version, data, seq, session_id)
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
            if (d.conflict_with_server) {
                conflict_records.reply_with_record(out.conflicts.size(), key, current->data);
                outcome = "conflict_server";
            } else {
                outcome = "conflict";
            }
            out.conflicts.push_back(std::move(conflict));
            break;
        }
        db_.query("INSERT INTO applied_ops(user_id, op_id, outcome, entity_type, entity_id, at) "
                  "VALUES(?, ?, ?, ?, ?, ?)",
                  user_id, op_id, outcome, op.entity_type, op.entity_id, now_ms)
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
    PullPage page = read_pull_page(user_id, session_id, cursor, limit);
    note_pulled(session_id, page.next_cursor);
    return page;
}

PullPage Storage::read_pull_page(std::int64_t user_id, const std::string& session_id,
                                 std::int64_t cursor, int limit) {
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

void Storage::note_pulled(const std::string& session_id, std::int64_t seq) {
    std::lock_guard lock(mutex_);
    try {
        db_.query("UPDATE sessions SET pulled_seq = ? WHERE id = ?", seq, session_id).run();
    } catch (const StorageFull&) {
        // A read goes on without the mark: at worst a later edit of a re-created record
        // comes back as a conflict instead of being applied.
    }
}

Json Storage::snapshot(std::int64_t user_id, const std::string& session_id) {
    Json snap = read_snapshot(user_id);
    note_pulled(session_id, snap["seq"]);
    return snap;
}

Json Storage::read_snapshot(std::int64_t user_id) {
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
