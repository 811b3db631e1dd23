/*
 * Keeps accounts, SMS codes, devices, sessions, branding and crash reports in SQLite, and supplies
 * the log helpers that number an account's changes. Public methods that write lock mutex_ and use
 * db_, with a Transaction where several statements must hold together; plain lookups lease a
 * connection from readers_ instead. The constructor prepares the schema before any of them can
 * run. Session lookups and token rotation join the users table, so a pending account deletion
 * shuts sessions out without touching their rows. Methods that replace a media file return the old
 * name and leave the disk alone.
 */
#include "storage.h"

#include "crypto.h"

namespace cloud {

namespace {

// Enough for the requests that read at once; more would only compete for the same cores.
constexpr std::size_t kReaders = 8;

} // namespace

Storage::Storage(const std::filesystem::path& file) : db_(file), readers_(file, kReaders) {
    db_.exec("PRAGMA journal_mode=WAL");
    // SQLite leaves foreign keys off unless each connection turns them on. Without this line the
    // ON DELETE CASCADE clauses would do nothing, and purge_user would leave the account's rows
    // behind in the other tables.
    db_.exec("PRAGMA foreign_keys=ON");
    // In WAL mode this level syncs at checkpoints and not at each commit: a power loss may drop
    // the latest commits but does not corrupt the database.
    db_.exec("PRAGMA synchronous=NORMAL");
    // Must come before the add_column calls, which alter tables that have to exist. On a new
    // database the schema already holds those columns, so each call finds its column and returns.
    create_schema();
    // Databases made before records knew the log entry that last wrote them.
    add_column("records", "seq", "INTEGER NOT NULL DEFAULT 0",
               "UPDATE records SET seq = COALESCE((SELECT MAX(o.seq) FROM oplog o WHERE "
               "o.user_id = records.user_id AND o.entity_type = records.entity_type AND "
               "o.entity_id = records.entity_id), 0)");
    // Older records count as known to every session: born at 0.
    add_column("records", "born_seq", "INTEGER NOT NULL DEFAULT 0", "");
    // An empty string stands for no known session, the same value create_user leaves on seeded
    // records.
    add_column("records", "born_session", "TEXT NOT NULL DEFAULT ''", "");
    // The session that last wrote a state it held whole; older records name none.
    add_column("records", "writer_session", "TEXT NOT NULL DEFAULT ''", "");
}

// The names and the definition are pasted into the SQL text, because identifiers cannot be bound
// as parameters, so pass only literals from the code. SQLite accepts a NOT NULL column here only
// when the definition also gives a non-null default.
void Storage::add_column(const std::string& table, const std::string& column,
                         const std::string& definition, const std::string& fill) {
    {
        // The inner scope ends this query before ALTER TABLE changes the table layout on the same
        // connection.
        auto q = db_.query("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", table, column);
        if (q.step()) {
            return;
        }
    }
    // The column and its fill are committed together because the column's presence is the only
    // sign that the fill has run. If the column were committed alone and the fill then failed, the
    // next start would find the column and skip the fill for good.
    Transaction tx(db_);
    db_.exec(("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition).c_str());
    if (!fill.empty()) {
        db_.exec(fill.c_str());
    }
    tx.commit();
}

// IF NOT EXISTS makes this harmless on every start, but it also means an existing table is never
// changed here. A new column therefore goes in two places: in the table below for new databases,
// and in an add_column call in the constructor for older ones.
void Storage::create_schema() {
    // Most tables hang off users(id) with a cascade, and retired_refresh hangs off sessions. Two
    // links are not enforced: sms_codes is keyed by phone alone, and sessions.device_id has no
    // foreign key. purge_user and delete_device clean up those rows themselves.
    db_.exec(R"SQL(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY AUTOINCREMENT, phone TEXT NOT NULL UNIQUE, nickname TEXT NOT NULL,
  avatar_file TEXT NOT NULL DEFAULT '', quota_bytes INTEGER NOT NULL,
  used_bytes INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL,
  delete_requested_at INTEGER, last_seq INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sms_codes(
  phone TEXT PRIMARY KEY, code_hash TEXT NOT NULL, salt TEXT NOT NULL,
  expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL, sent_at INTEGER NOT NULL,
  sends_today INTEGER NOT NULL, day TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices(
  id TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_uid TEXT NOT NULL, device_name TEXT NOT NULL, platform TEXT NOT NULL,
  last_active_at INTEGER NOT NULL, UNIQUE(user_id, device_uid));
CREATE TABLE IF NOT EXISTS sessions(
  id TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_id TEXT NOT NULL, access_hash TEXT NOT NULL UNIQUE, access_expires_at INTEGER NOT NULL,
  refresh_hash TEXT NOT NULL UNIQUE, refresh_expires_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL, revoked_at INTEGER);
CREATE INDEX IF NOT EXISTS sessions_by_device ON sessions(device_id);
CREATE TABLE IF NOT EXISTS retired_refresh(
  hash TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS branding(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL DEFAULT '', tagline_en TEXT NOT NULL DEFAULT '',
  logo_file TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS crash_reports(
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  received_at INTEGER NOT NULL, app_version TEXT NOT NULL, platform TEXT NOT NULL,
  ua TEXT NOT NULL, items TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS crash_reports_by_user ON crash_reports(user_id, id);
CREATE TABLE IF NOT EXISTS records(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL, version INTEGER NOT NULL, data TEXT NOT NULL,
  seq INTEGER NOT NULL DEFAULT 0, born_seq INTEGER NOT NULL DEFAULT 0,
  born_session TEXT NOT NULL DEFAULT '', writer_session TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(user_id, entity_type, entity_id));
CREATE TABLE IF NOT EXISTS tombstones(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY(user_id, entity_type, entity_id));
CREATE TABLE IF NOT EXISTS oplog(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, seq INTEGER NOT NULL,
  entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, op_type TEXT NOT NULL, payload TEXT,
  version INTEGER, origin_session TEXT NOT NULL, PRIMARY KEY(user_id, seq));
CREATE TABLE IF NOT EXISTS applied_ops(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, op_id TEXT NOT NULL,
  outcome TEXT NOT NULL, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL,
  at INTEGER NOT NULL, PRIMARY KEY(user_id, op_id));
CREATE INDEX IF NOT EXISTS applied_ops_by_age ON applied_ops(user_id, at);
CREATE TABLE IF NOT EXISTS files(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, id TEXT NOT NULL,
  file_name TEXT NOT NULL, hash TEXT NOT NULL, size INTEGER NOT NULL, mime_type TEXT NOT NULL,
  kind TEXT NOT NULL, status TEXT NOT NULL, created_at INTEGER NOT NULL,
  PRIMARY KEY(user_id, id));
CREATE INDEX IF NOT EXISTS files_by_hash ON files(user_id, hash, status);
CREATE TABLE IF NOT EXISTS archives(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE, file TEXT NOT NULL,
  size INTEGER NOT NULL, uploaded_at INTEGER NOT NULL, counts TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ai_config(
  user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  provider TEXT NOT NULL DEFAULT 'auto', api_url TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '', key_sealed TEXT);
)SQL");
}

std::optional<SmsCode> Storage::sms_code(const std::string& phone) {
    // The lease is declared before the statement, so the statement is destroyed first and is gone
    // by the time the lease on its connection ends. The other reading methods keep the same order.
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query("SELECT code_hash, salt, expires_at, attempts, sent_at, sends_today, day "
                      "FROM sms_codes WHERE phone = ?",
                      phone);
    if (!q.step()) {
        return std::nullopt;
    }
    return SmsCode{phone,
                   q.text(0),
                   q.text(1),
                   q.int64(2),
                   static_cast<int>(q.int64(3)),
                   q.int64(4),
                   static_cast<int>(q.int64(5)),
                   q.text(6)};
}

// Replaces the whole row for the phone, counters included. The caller must carry sends_today and
// day over from the earlier row, or the send bookkeeping starts afresh.
void Storage::save_sms_code(const SmsCode& c) {
    std::lock_guard lock(mutex_);
    db_.query("INSERT OR REPLACE INTO sms_codes(phone, code_hash, salt, expires_at, attempts, "
              "sent_at, sends_today, day) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
              c.phone, c.code_hash, c.salt, c.expires_at_ms, c.attempts, c.sent_at_ms,
              c.sends_today, c.day)
        .run();
}

std::optional<std::pair<std::string, std::string>>
Storage::count_code_attempt(const std::string& phone, std::int64_t now_ms, int max_attempts) {
    std::lock_guard lock(mutex_);
    // The check and the increment are one statement, and RETURNING hands back the hash only if a
    // row was counted. With max_attempts 5, a row at 4 goes to 5 and is returned; the next call
    // fails 5 < 5 and gets nullopt. A code whose expires_at equals now_ms has already expired.
    auto q = db_.query("UPDATE sms_codes SET attempts = attempts + 1 WHERE phone = ? AND "
                       "code_hash != '' AND expires_at > ? AND attempts < ? "
                       "RETURNING code_hash, salt",
                       phone, now_ms, max_attempts);
    if (!q.step()) {
        return std::nullopt;
    }
    return std::pair{q.text(0), q.text(1)};
}

void Storage::delete_sms_code(const std::string& phone) {
    std::lock_guard lock(mutex_);
    // Keeps the send bookkeeping (rate limits) but makes the code unusable.
    db_.query("UPDATE sms_codes SET code_hash = '', expires_at = 0 WHERE phone = ?", phone).run();
}

// Matching on the hash as well as the phone means a code sent in the meantime is not used up by a
// request that checked the older one. The first caller blanks the hash, so a second caller with
// the same hash matches no row.
bool Storage::use_sms_code(const std::string& phone, const std::string& code_hash) {
    std::lock_guard lock(mutex_);
    db_.query("UPDATE sms_codes SET code_hash = '', expires_at = 0 WHERE phone = ? AND "
              "code_hash = ? AND code_hash != ''",
              phone, code_hash)
        .run();
    // The count belongs to the connection's latest write, so it has to be read while the lock is
    // still held; otherwise another thread's statement could replace it.
    return db_.changes() == 1;
}

namespace {

// Reads by position, so the order must match kUserColumns exactly. The last column may be NULL,
// which means no deletion has been requested.
User read_user(Statement& q) {
    return User{q.int64(0), q.text(1),  q.text(2),          q.text(3),
                q.int64(4), q.int64(5), q.optional_int64(6)};
}

// Ends in a space so that a WHERE clause can be appended directly. Add new columns at the end and
// extend read_user with them.
constexpr const char* kUserColumns =
    "SELECT id, phone, nickname, avatar_file, quota_bytes, used_bytes, delete_requested_at "
    "FROM users ";

} // namespace

std::optional<User> Storage::user_by_phone(const std::string& phone) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query(std::string(kUserColumns) + "WHERE phone = ?", phone);
    if (!q.step()) {
        return std::nullopt;
    }
    return read_user(q);
}

// Also returns accounts whose deletion is pending, unlike the session queries; callers that care
// must look at delete_requested_at_ms.
std::optional<User> Storage::user(std::int64_t user_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query(std::string(kUserColumns) + "WHERE id = ?", user_id);
    if (!q.step()) {
        return std::nullopt;
    }
    return read_user(q);
}

// Takes no lock itself: the caller must already hold mutex_, which is not recursive, so locking
// here would deadlock. Gives 0 for an account with no log yet, so the first entry gets 1, and also
// for an unknown account.
std::int64_t Storage::last_seq(std::int64_t user_id) {
    auto q = db_.query("SELECT last_seq FROM users WHERE id = ?", user_id);
    return q.step() ? q.int64(0) : 0;
}

// Call it with mutex_ held and in the transaction that appended the entries. If last_seq fell
// behind the log, the next write would reuse a taken position and break the oplog primary key.
void Storage::save_last_seq(std::int64_t user_id, std::int64_t seq) {
    db_.query("UPDATE users SET last_seq = ? WHERE id = ?", seq, user_id).run();
}

// The caller holds mutex_ and picks seq. A plain INSERT is used so that a position used twice for
// one account is an error and does not overwrite history.
void Storage::append_log(std::int64_t user_id, std::int64_t seq, const std::string& entity_type,
                         const std::string& entity_id, const std::string& op_type,
                         const std::optional<std::string>& payload,
                         std::optional<std::int64_t> version, const std::string& origin_session) {
    db_.query("INSERT INTO oplog(user_id, seq, entity_type, entity_id, op_type, payload, version, "
              "origin_session) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
              user_id, seq, entity_type, entity_id, op_type, payload, version, origin_session)
        .run();
}

// Both rows carry the same seq and must land in the same transaction, which the caller opens. The
// log entry has neither payload nor version, since nothing of the record remains.
void Storage::append_purge(std::int64_t user_id, std::int64_t seq, const std::string& entity_type,
                           const std::string& entity_id, const std::string& origin_session) {
    append_log(user_id, seq, entity_type, entity_id, "purge", std::nullopt, std::nullopt,
               origin_session);
    // The key is the entity, so purging the same one again moves its tombstone to the newer
    // position.
    db_.query("INSERT OR REPLACE INTO tombstones(user_id, entity_type, entity_id, seq) "
              "VALUES(?, ?, ?, ?)",
              user_id, entity_type, entity_id, seq)
        .run();
}

// Creates the account and its first records in one transaction, so no account is visible with only
// part of its seeds. The UNIQUE phone column keeps a second account from being made for the same
// number.
std::int64_t Storage::create_user(const std::string& phone, const std::string& nickname,
                                  std::int64_t quota_bytes, std::int64_t now_ms,
                                  const std::vector<SeedRecord>& seeds) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    db_.query("INSERT INTO users(phone, nickname, quota_bytes, created_at) VALUES(?, ?, ?, ?)",
              phone, nickname, quota_bytes, now_ms)
        .run();
    // Read before the seeds are written, because the inserts into oplog and records change the
    // last rowid.
    const std::int64_t id = db_.last_insert_rowid();
    std::int64_t seq = 0;
    for (const SeedRecord& seed : seeds) {
        const std::string data = seed.record.dump();
        // A seed that names no version starts at 1. The log entry and the record both get this
        // number.
        const std::int64_t version = seed.record.value("version", 1);
        // Each seed takes the next position, used for its log entry and for the record's seq and
        // born_seq. Three seeds get 1, 2 and 3, and last_seq is then saved as 3. The origin is
        // empty because no session exists yet.
        append_log(id, ++seq, seed.entity_type, seed.entity_id, "create", data, version, "");
        db_.query("INSERT INTO records(user_id, entity_type, entity_id, version, data, seq, "
                  "born_seq) VALUES(?, ?, ?, ?, ?, ?, ?)",
                  id, seed.entity_type, seed.entity_id, version, data, seq, seq)
            .run();
    }
    save_last_seq(id, seq);
    tx.commit();
    return id;
}

// An empty at_ms clears the request. Sessions are filtered by this column and not revoked here, so
// clearing it lets those that are neither expired nor revoked work again.
void Storage::set_delete_requested(std::int64_t user_id, std::optional<std::int64_t> at_ms) {
    std::lock_guard lock(mutex_);
    db_.query("UPDATE users SET delete_requested_at = ? WHERE id = ?", at_ms, user_id).run();
}

void Storage::set_nickname(std::int64_t user_id, const std::string& nickname) {
    std::lock_guard lock(mutex_);
    db_.query("UPDATE users SET nickname = ? WHERE id = ?", nickname, user_id).run();
}

// Reads the old name and writes the new one under one lock, so two uploads at once each get back a
// different predecessor and no file name is lost. If the new name equals the old one, the returned
// name is still in use.
std::string Storage::replace_avatar(std::int64_t user_id, const std::string& file) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    std::string old_file;
    {
        auto q = db_.query("SELECT avatar_file FROM users WHERE id = ?", user_id);
        if (q.step()) {
            old_file = q.text(0);
        }
    }
    db_.query("UPDATE users SET avatar_file = ? WHERE id = ?", file, user_id).run();
    tx.commit();
    return old_file;
}

// The comparison is strict: a request made exactly at cutoff_ms is not yet included.
std::vector<std::int64_t> Storage::users_deleted_before(std::int64_t cutoff_ms) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q = db.query("SELECT id FROM users WHERE delete_requested_at IS NOT NULL AND "
                      "delete_requested_at < ?",
                      cutoff_ms);
    std::vector<std::int64_t> ids;
    while (q.step()) {
        ids.push_back(q.int64(0));
    }
    return ids;
}

// Names and phone are collected first because the delete cascades through branding and removes the
// user row that holds them.
PurgedUser Storage::purge_user(std::int64_t user_id) {
    std::lock_guard lock(mutex_);
    PurgedUser purged;
    {
        auto q = db_.query("SELECT avatar_file FROM users WHERE id = ? AND avatar_file != '' "
                           "UNION ALL SELECT logo_file FROM branding WHERE user_id = ? AND "
                           "logo_file != ''",
                           user_id, user_id);
        while (q.step()) {
            purged.media_files.push_back(q.text(0));
        }
    }
    {
        auto q = db_.query("SELECT phone FROM users WHERE id = ?", user_id);
        if (q.step()) {
            purged.phone = q.text(0);
        }
    }
    // Deleted rows are zeroed where they lay, and the log still holding their earlier pages is
    // emptied, so no copy of the account stays behind in either file.
    db_.exec("PRAGMA secure_delete = ON");
    try {
        Transaction tx(db_);
        // No foreign key leads from sms_codes to users, so the cascade would miss this row.
        db_.query("DELETE FROM sms_codes WHERE phone = ?", purged.phone).run();
        // Foreign keys cascade to every table holding the account's rows.
        db_.query("DELETE FROM users WHERE id = ?", user_id).run();
        tx.commit();
    } catch (...) {
        db_.exec("PRAGMA secure_delete = OFF");
        throw;
    }
    db_.exec("PRAGMA secure_delete = OFF");
    // Has to follow the commit: SQLite refuses a checkpoint on a connection that is inside a write
    // transaction.
    db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return purged;
}

// Looks for the device by its current uid, then by the previous one, and only then adds a row. A
// device known as b1 that logs in as h1 with previous b1 keeps its id, so sessions that name that
// id still match it. If h1 already has a row, that row wins and b1 is left as it is.
std::string Storage::upsert_device(std::int64_t user_id, const DeviceLogin& login,
                                   std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    std::string id;
    {
        auto q = db_.query("SELECT id FROM devices WHERE user_id = ? AND device_uid = ?", user_id,
                           login.device_uid);
        if (q.step()) {
            id = q.text(0);
        }
    }
    if (id.empty() && !login.previous_device_uid.empty()) {
        // A browser id replaced by the hardware id: the same device, so keep its row.
        auto q = db_.query("UPDATE devices SET device_uid = ? WHERE user_id = ? AND device_uid = ? "
                           "RETURNING id",
                           login.device_uid, user_id, login.previous_device_uid);
        if (q.step()) {
            id = q.text(0);
        }
    }
    if (id.empty()) {
        id = "d_" + random_hex_id();
        db_.query("INSERT INTO devices(id, user_id, device_uid, device_name, platform, "
                  "last_active_at) VALUES(?, ?, ?, ?, ?, ?)",
                  id, user_id, login.device_uid, login.device_name, login.platform, now_ms)
            .run();
    } else {
        // Reached for a row found by either uid; the name and platform follow the latest login.
        db_.query(
               "UPDATE devices SET device_name = ?, platform = ?, last_active_at = ? WHERE id = ?",
               login.device_name, login.platform, now_ms, id)
            .run();
    }
    tx.commit();
    return id;
}

std::vector<Device> Storage::devices(std::int64_t user_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    // The id breaks ties, so devices active at the same moment keep a stable order between calls.
    auto q = db.query("SELECT id, device_uid, device_name, platform, last_active_at FROM devices "
                      "WHERE user_id = ? ORDER BY last_active_at DESC, id",
                      user_id);
    std::vector<Device> out;
    while (q.step()) {
        out.push_back(Device{q.text(0), q.text(1), q.text(2), q.text(3), q.int64(4)});
    }
    return out;
}

// Both deletes also match user_id, so a device id of another account changes nothing and gives
// false.
bool Storage::delete_device(std::int64_t user_id, const std::string& device_id) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    // Sessions have no foreign key to devices, so they must be removed here or their tokens would
    // go on working. Their retired refresh hashes go with them by cascade.
    db_.query("DELETE FROM sessions WHERE user_id = ? AND device_id = ?", user_id, device_id).run();
    db_.query("DELETE FROM devices WHERE user_id = ? AND id = ?", user_id, device_id).run();
    // Taken right after the devices delete, so it tells whether the device existed, not whether it
    // had sessions.
    const bool removed = db_.changes() > 0;
    tx.commit();
    return removed;
}

void Storage::touch_device(const std::string& device_id, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    db_.query("UPDATE devices SET last_active_at = ? WHERE id = ?", now_ms, device_id).run();
}

// Receives and stores only token hashes. Both hash columns are UNIQUE, so a hash leads to at most
// one session.
std::string Storage::create_session(std::int64_t user_id, const std::string& device_id,
                                    const TokenHashes& t, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    const std::string id = "s_" + random_hex_id();
    db_.query("INSERT INTO sessions(id, user_id, device_id, access_hash, access_expires_at, "
              "refresh_hash, refresh_expires_at, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
              id, user_id, device_id, t.access_hash, t.access_expires_at_ms, t.refresh_hash,
              t.refresh_expires_at_ms, now_ms)
        .run();
    return id;
}

std::optional<SessionAuth> Storage::session_by_access(const std::string& access_hash,
                                                      std::int64_t now_ms) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    // The left join keeps a session whose device row is missing and reports its last activity as
    // 0. A token is refused from the very millisecond it expires.
    auto q = db.query("SELECT s.id, s.user_id, s.device_id, COALESCE(d.last_active_at, 0) "
                      "FROM sessions s JOIN users u ON u.id = s.user_id "
                      "LEFT JOIN devices d ON d.id = s.device_id "
                      "WHERE s.access_hash = ? AND s.revoked_at IS NULL AND "
                      "s.access_expires_at > ? AND u.delete_requested_at IS NULL",
                      access_hash, now_ms);
    if (!q.step()) {
        return std::nullopt;
    }
    return SessionAuth{q.text(0), q.int64(1), q.text(2), q.int64(3)};
}

// Swaps a refresh token for the next pair. If A was rotated to B, A sits in retired_refresh and
// the session holds B; presenting A again revokes the session, and B then fails the revoked_at
// check too. The lock makes two requests with the same token run one after the other, so only the
// first can rotate it.
RefreshOutcome Storage::rotate_refresh(const std::string& refresh_hash, const TokenHashes& next,
                                       std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    std::string session_id;
    {
        // Checked first, since a retired hash is no longer in sessions and would otherwise look
        // merely invalid.
        auto q = db_.query("SELECT session_id FROM retired_refresh WHERE hash = ?", refresh_hash);
        if (q.step()) {
            session_id = q.text(0);
        }
    }
    if (!session_id.empty()) {
        // A rotated token came back: someone else holds a copy, so end the session.
        db_.query("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", now_ms,
                  session_id)
            .run();
        // The revocation has to be committed before this early return to take effect.
        tx.commit();
        return RefreshOutcome::ReusedAndRevoked;
    }
    {
        auto q = db_.query("SELECT s.id FROM sessions s JOIN users u ON u.id = s.user_id "
                           "WHERE s.refresh_hash = ? AND s.revoked_at IS NULL AND "
                           "s.refresh_expires_at > ? AND u.delete_requested_at IS NULL",
                           refresh_hash, now_ms);
        if (q.step()) {
            session_id = q.text(0);
        }
    }
    // Unknown, expired and revoked tokens and accounts awaiting deletion all end here with the
    // same answer. Nothing has been written at this point.
    if (session_id.empty()) {
        return RefreshOutcome::Invalid;
    }
    // Must be committed together with the new hashes below; without this row a later reuse of the
    // old token would go unnoticed.
    db_.query("INSERT INTO retired_refresh(hash, session_id) VALUES(?, ?)", refresh_hash,
              session_id)
        .run();
    // Replaces the access hash as well, so the old access token stops working at once even if it
    // had time left.
    db_.query("UPDATE sessions SET access_hash = ?, access_expires_at = ?, refresh_hash = ?, "
              "refresh_expires_at = ? WHERE id = ?",
              next.access_hash, next.access_expires_at_ms, next.refresh_hash,
              next.refresh_expires_at_ms, session_id)
        .run();
    tx.commit();
    return RefreshOutcome::Rotated;
}

// Rows already revoked are skipped, which keeps the time of the first revocation and makes
// repeated calls harmless.
void Storage::revoke_session(const std::string& session_id, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    db_.query("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL", now_ms,
              session_id)
        .run();
}

void Storage::revoke_user_sessions(std::int64_t user_id, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    db_.query("UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL", now_ms,
              user_id)
        .run();
}

Branding Storage::branding(std::int64_t user_id) {
    const auto reader = readers_.lease();
    Database& db = *reader;
    auto q =
        db.query("SELECT name, tagline_en, logo_file FROM branding WHERE user_id = ?", user_id);
    // An account that has saved no branding has no row and gets empty fields.
    if (!q.step()) {
        return {};
    }
    return Branding{q.text(0), q.text(1), q.text(2)};
}

std::string Storage::update_branding(std::int64_t user_id, const std::string& name,
                                     const std::string& tagline_en, bool clear_logo) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    std::string old_logo;
    {
        auto q = db_.query("SELECT logo_file FROM branding WHERE user_id = ?", user_id);
        if (q.step()) {
            old_logo = q.text(0);
        }
    }
    // With a stored logo l.png, clearing writes an empty name and returns l.png; otherwise l.png
    // is written back and an empty string returned. The caller thus gets a name only when the row
    // has stopped using it.
    const std::string logo = clear_logo ? std::string() : old_logo;
    db_.query("INSERT INTO branding(user_id, name, tagline_en, logo_file) VALUES(?, ?, ?, ?) "
              "ON CONFLICT(user_id) DO UPDATE SET name = excluded.name, "
              "tagline_en = excluded.tagline_en, logo_file = excluded.logo_file",
              user_id, name, tagline_en, logo)
        .run();
    tx.commit();
    return clear_logo ? old_logo : std::string();
}

std::string Storage::replace_logo(std::int64_t user_id, const std::string& file) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    std::string old_logo;
    {
        auto q = db_.query("SELECT logo_file FROM branding WHERE user_id = ?", user_id);
        if (q.step()) {
            old_logo = q.text(0);
        }
    }
    // A first upload creates the row with the default name and tagline; later ones change only the
    // logo and leave both texts alone.
    db_.query("INSERT INTO branding(user_id, logo_file) VALUES(?, ?) "
              "ON CONFLICT(user_id) DO UPDATE SET logo_file = excluded.logo_file",
              user_id, file)
        .run();
    tx.commit();
    return old_logo;
}

bool Storage::add_crash_report(std::int64_t user_id, std::int64_t now_ms,
                               const std::string& app_version, const std::string& platform,
                               const std::string& ua, const std::string& items) {
    constexpr std::int64_t kBudgetWindowMs = 3600 * 1000;
    constexpr std::int64_t kReportsPerWindow = 20;
    // Keep this at or above kReportsPerWindow: the budget is counted from stored rows, so trimming
    // below it would delete reports that still have to count.
    constexpr std::int64_t kKeptPerAccount = 100;
    constexpr std::int64_t kKeptOverall = 10000;
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    {
        auto q =
            db_.query("SELECT COUNT(*) FROM crash_reports WHERE user_id = ? AND received_at > ?",
                      user_id, now_ms - kBudgetWindowMs);
        // Counts the rows of the past 3,600,000 ms before inserting: with 19 the report is stored
        // as the twentieth, with 20 it is refused. The early return skips the commit, as nothing
        // was written.
        if (q.step() && q.int64(0) >= kReportsPerWindow) {
            return false;
        }
    }
    db_.query("INSERT INTO crash_reports(user_id, received_at, app_version, platform, ua, items) "
              "VALUES(?, ?, ?, ?, ?, ?)",
              user_id, now_ms, app_version, platform, ua, items)
        .run();
    // Offset 100 from the newest is the 101st report; it and anything older go. With 100 or fewer
    // the subquery gives NULL, the comparison is never true and nothing is deleted.
    db_.query("DELETE FROM crash_reports WHERE user_id = ? AND id <= (SELECT id FROM crash_reports "
              "WHERE user_id = ? ORDER BY id DESC LIMIT 1 OFFSET ?)",
              user_id, user_id, kKeptPerAccount)
        .run();
    // The same cut across all accounts, so a quiet account can lose its old reports when others
    // send many. The report just inserted has the highest id and survives both cuts.
    db_.query("DELETE FROM crash_reports WHERE id <= (SELECT id FROM crash_reports ORDER BY id "
              "DESC LIMIT 1 OFFSET ?)",
              kKeptOverall)
        .run();
    tx.commit();
    return true;
}

} // namespace cloud
