/*
 * Stores each user's uploaded files, archive entry and AI settings, and keeps the bytes charged to
 * the user in step with the files. A file row starts as pending and costs nothing; mark_file_ready
 * checks the quota, charges its size and makes it ready, and delete_file takes that charge back.
 * Reads lease a connection from readers_, while writes hold mutex_ and go through db_. Changes
 * that touch both files and users run in one transaction, so the row and the byte count move
 * together.
 */
#include "storage.h"

namespace cloud {

namespace {

// read_file picks these columns by position, so the two must change together. The trailing space
// lets callers append their WHERE clause directly.
constexpr const char* kFileColumns = "SELECT user_id, id, file_name, hash, size, mime_type, kind, "
                                     "status, created_at FROM files ";

StoredFile read_file(Statement& q) {
    return StoredFile{q.int64(0), q.text(1), q.text(2), q.text(3), q.int64(4),
                      q.text(5),  q.text(6), q.text(7), q.int64(8)};
}

} // namespace

// Pending rows with the same hash are skipped. If several ready rows match, which one comes back
// is unspecified, since there is no ORDER BY.
std::optional<StoredFile> Storage::ready_file_by_hash(std::int64_t user_id,
                                                      const std::string& hash) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query(std::string(kFileColumns) +
                          "WHERE user_id = ? AND hash = ? AND status = 'ready' LIMIT 1",
                      user_id, hash);
    if (!q.step()) {
        return std::nullopt;
    }
    return read_file(q);
}

// The status is fixed in the SQL, so f.status is ignored. used_bytes stays as it is until
// mark_file_ready.
void Storage::add_pending_file(const StoredFile& f) {
    std::lock_guard lock(mutex_);
    db_.query("INSERT INTO files(user_id, id, file_name, hash, size, mime_type, kind, status, "
              "created_at) VALUES(?, ?, ?, ?, ?, ?, ?, 'pending', ?)",
              f.user_id, f.id, f.file_name, f.hash, f.size, f.mime_type, f.kind, f.created_at_ms)
        .run();
}

// Finds pending rows as well as ready ones, so a caller that needs a finished file has to look at
// the status.
std::optional<StoredFile> Storage::file(std::int64_t user_id, const std::string& file_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query(std::string(kFileColumns) + "WHERE user_id = ? AND id = ?", user_id, file_id);
    if (!q.step()) {
        return std::nullopt;
    }
    return read_file(q);
}

// Looks across all users; the owner is known from user_id in the result.
std::optional<StoredFile> Storage::file_by_id(const std::string& file_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query(std::string(kFileColumns) + "WHERE id = ? AND status = 'ready'", file_id);
    if (!q.step()) {
        return std::nullopt;
    }
    return read_file(q);
}

// Holding the lock from the quota check to the commit keeps two uploads finishing together from
// both being measured against the same used_bytes. The early returns come before any write, so a
// refused file stays pending.
ReadyOutcome Storage::mark_file_ready(std::int64_t user_id, const std::string& file_id) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    std::int64_t size = 0;
    {
        // The comparison comes back as 1 or 0. A repeated call finds the row ready and stops at
        // NotPending, so the size is not charged twice.
        auto q =
            db_.query("SELECT size, status = 'pending' FROM files WHERE user_id = ? AND id = ?",
                      user_id, file_id);
        if (!q.step()) {
            return ReadyOutcome::Gone;
        }
        if (q.int64(1) == 0) {
            return ReadyOutcome::NotPending;
        }
        size = q.int64(0);
    }
    {
        // An exact fit is accepted: with 60 used, 30 of records and a quota of 100, a size of 10
        // gives 100 > 100, which is false, while 11 gives OverQuota.
        auto q =
            db_.query("SELECT used_bytes + records_bytes + ? > quota_bytes FROM users WHERE id = ?",
                      size, user_id);
        if (q.step() && q.int64(0) != 0) {
            return ReadyOutcome::OverQuota;
        }
    }
    db_.query("UPDATE files SET status = 'ready' WHERE user_id = ? AND id = ?", user_id, file_id)
        .run();
    db_.query("UPDATE users SET used_bytes = used_bytes + ? WHERE id = ?", size, user_id).run();
    tx.commit();
    return ReadyOutcome::Ready;
}

// The id breaks ties between equal created_at values, which keeps the order stable from call to
// call.
std::vector<StoredFile> Storage::ready_files(std::int64_t user_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query(std::string(kFileColumns) +
                          "WHERE user_id = ? AND status = 'ready' ORDER BY created_at, id",
                      user_id);
    std::vector<StoredFile> out;
    while (q.step()) {
        out.push_back(read_file(q));
    }
    return out;
}

// Returns the row as it was before the delete, so the caller still has its details once it is
// gone.
std::optional<StoredFile> Storage::delete_file(std::int64_t user_id, const std::string& file_id) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    std::optional<StoredFile> found;
    {
        auto q =
            db_.query(std::string(kFileColumns) + "WHERE user_id = ? AND id = ?", user_id, file_id);
        if (!q.step()) {
            return std::nullopt;
        }
        found = read_file(q);
    }
    db_.query("DELETE FROM files WHERE user_id = ? AND id = ?", user_id, file_id).run();
    // A pending file was never added to used_bytes, so subtracting its size would lower the total
    // wrongly.
    if (found->status == "ready") {
        // MAX stops the total at zero: 5 used minus a size of 8 gives 0, not -3.
        db_.query("UPDATE users SET used_bytes = MAX(0, used_bytes - ?) WHERE id = ?", found->size,
                  user_id)
            .run();
    }
    tx.commit();
    return found;
}

AccountData Storage::account_data(std::int64_t user_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    // Holds one view of the database across both queries, so a write in between cannot leave
    // records and files from different moments.
    ReadTransaction read(db);
    AccountData out;
    // Filling in every type first means one without records still shows up, as an empty array with
    // a count of 0.
    for (std::string_view type : kEntityTypes) {
        out.records[std::string(type)] = Json::array();
        out.counts[count_key(type)] = 0;
    }
    {
        auto q = db.query("SELECT entity_type, data FROM records WHERE user_id = ? "
                          "ORDER BY entity_type, entity_id",
                          user_id);
        while (q.step()) {
            const std::string type = q.text(0);
            out.records[type].push_back(Json::parse(q.text(1)));
            out.counts[count_key(type)] = out.counts[count_key(type)].get<std::int64_t>() + 1;
        }
    }
    auto q = db.query(std::string(kFileColumns) +
                          "WHERE user_id = ? AND status = 'ready' ORDER BY created_at, id",
                      user_id);
    while (q.step()) {
        const StoredFile f = read_file(q);
        out.files.push_back(Json{{"id", f.id},
                                 {"file_name", f.file_name},
                                 {"size", f.size},
                                 {"mime_type", f.mime_type},
                                 {"hash", f.hash},
                                 {"created_at", f.created_at_ms}});
    }
    out.counts["file"] = out.files.size();
    return out;
}

std::optional<ArchiveInfo> Storage::archive(std::int64_t user_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query("SELECT file, size, uploaded_at FROM archives WHERE user_id = ?", user_id);
    if (!q.step()) {
        return std::nullopt;
    }
    return ArchiveInfo{q.text(0), q.int64(1), q.int64(2)};
}

// Each user has one archive row, and a later save overwrites it. The previous file name must be
// read through archive() beforehand if it is still needed.
void Storage::save_archive(std::int64_t user_id, const ArchiveInfo& info, const Json& counts) {
    std::lock_guard lock(mutex_);
    db_.query(
           "INSERT INTO archives(user_id, file, size, uploaded_at, counts) VALUES(?, ?, ?, ?, ?) "
           "ON CONFLICT(user_id) DO UPDATE SET file = excluded.file, size = excluded.size, "
           "uploaded_at = excluded.uploaded_at, counts = excluded.counts",
           user_id, info.file, info.size, info.uploaded_at_ms, counts.dump())
        .run();
}

AiSettings Storage::ai_settings(std::int64_t user_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query("SELECT provider, api_url, model, COALESCE(key_sealed, '') FROM ai_config "
                      "WHERE user_id = ?",
                      user_id);
    if (!q.step()) {
        return {};
    }
    return AiSettings{q.text(0), q.text(1), q.text(2), q.text(3)};
}

void Storage::save_ai_settings(std::int64_t user_id, const AiSettings& s, bool replace_key) {
    std::lock_guard lock(mutex_);
    // replace_key matters only when the user already has a row: false keeps the stored key while
    // the other settings change. A first insert takes s.key_sealed whatever the flag says.
    db_.query("INSERT INTO ai_config(user_id, provider, api_url, model, key_sealed) "
              "VALUES(?, ?, ?, ?, NULLIF(?, '')) ON CONFLICT(user_id) DO UPDATE SET "
              "provider = excluded.provider, api_url = excluded.api_url, model = excluded.model, "
              "key_sealed = CASE WHEN ? THEN excluded.key_sealed ELSE ai_config.key_sealed END",
              user_id, s.provider, s.api_url, s.model, s.key_sealed, replace_key)
        .run();
}

} // namespace cloud
