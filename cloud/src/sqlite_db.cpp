/*
 * Wraps SQLite connections, cached prepared statements and transactions in scoped objects that
 * turn error codes into exceptions. A query takes its compiled statement from the connection's
 * cache, binds the arguments and hands out a handle that resets the statement when it goes.
 * Transactions end in their destructors if nothing else ended them. A pool opens further
 * connections on demand and lends each to one caller at a time.
 */
#include "sqlite_db.h"

#include <sqlite3.h>
#include <stdexcept>

namespace cloud {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
    const std::string message =
        std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database");
    // The low byte of an extended code is the primary one: SQLITE_IOERR_WRITE, 778, gives 10,
    // which is not SQLITE_FULL, 13.
    if (db && (sqlite3_extended_errcode(db) & 0xff) == SQLITE_FULL) {
        throw StorageFull(message);
    }
    throw std::runtime_error(message);
}

} // namespace

Statement::Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}

Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_) {
    // Otherwise the moved-from handle's destructor would reset the statement while the new handle
    // is using it.
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (stmt_) {
        // Resetting also ends the read an unfinished statement holds open. The statement is not
        // finalized here, because the Database cache owns it.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
        fail(sqlite3_db_handle(stmt_), "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may point into a
    // temporary. A view whose data pointer is null binds NULL, not empty text.
    if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        fail(sqlite3_db_handle(stmt_), "bind");
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) {
        fail(sqlite3_db_handle(stmt_), "bind");
    }
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(sqlite3_db_handle(stmt_), "step");
}

void Statement::run() {
    while (step()) {
    }
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

// The byte count keeps embedded zero bytes intact. NULL and empty values both come back as an
// empty string; is_null() tells them apart.
std::string Statement::text(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::optional<std::int64_t> Statement::optional_int64(int column) const {
    // int64() would read NULL as 0, hence the check first.
    if (is_null(column)) {
        return std::nullopt;
    }
    return int64(column);
}

Database::Database(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // The message belongs to the handle, so it is copied before closing. A failed open can
        // still leave a handle, and the destructor does not run when the constructor throws.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("open database: " + message);
    }
    sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() {
    // sqlite3_close() refuses to close a connection that still has unfinalized statements.
    for (auto& [sql, stmt] : cache_) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db_);
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
        const std::string text = "exec: " + std::string(message ? message : "unknown");
        sqlite3_free(message);
        if ((rc & 0xff) == SQLITE_FULL) {
            throw StorageFull(text);
        }
        throw std::runtime_error(text);
    }
}

// Equal SQL text shares one compiled statement, so a handle must be gone before the same text is
// queried again on this connection. Only the first statement in the text is compiled.
Statement Database::prepare(std::string_view sql) {
    if (auto it = cache_.find(sql); it != cache_.end()) {
        return Statement(it->second);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, nullptr) != SQLITE_OK) {
        fail(db_, "prepare");
    }
    cache_.emplace(std::string(sql), stmt);
    return Statement(stmt);
}

std::int64_t Database::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

Transaction::Transaction(Database& db) : db_(db) {
    // Taking the write lock at the start avoids a failure later, when a transaction that began by
    // reading tries to write after another connection has committed.
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (const std::exception&) {
            // The connection already rolled back (for example after SQLITE_FULL).
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Set only once COMMIT succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

ReadTransaction::ReadTransaction(Database& db) : db_(db) {
    db_.exec("BEGIN");
}

ReadTransaction::~ReadTransaction() {
    try {
        db_.exec("COMMIT");
    } catch (const std::exception&) {
        try {
            db_.exec("ROLLBACK");
        } catch (const std::exception&) {
            // Already over: nothing was written either way.
        }
    }
}

ReaderPool::ReaderPool(std::filesystem::path file, std::size_t size)
    : file_(std::move(file)), size_(size) {}

ReaderPool::Lease ReaderPool::lease() {
    std::unique_lock lock(mutex_);
    if (idle_.empty() && opened_ < size_) {
        // The slot is claimed before unlocking, so concurrent callers cannot open more than size_
        // connections, while the slow open itself holds up nobody. A failed open returns the slot.
        ++opened_;
        lock.unlock();
        try {
            return Lease(*this, std::make_unique<Database>(file_));
        } catch (...) {
            std::lock_guard relock(mutex_);
            --opened_;
            throw;
        }
    }
    returned_.wait(lock, [this] { return !idle_.empty(); });
    auto db = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(db));
}

void ReaderPool::give_back(std::unique_ptr<Database> db) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(db));
    }
    // Notifying after the lock is released lets the woken caller take the mutex straight away.
    returned_.notify_one();
}

} // namespace cloud
