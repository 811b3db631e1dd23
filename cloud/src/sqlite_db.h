#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace cloud {

// A write that failed because the disk (or the database's size limit) is full.
class StorageFull : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One prepared statement; reset and unbound when the handle goes out of scope, so cached
// statements can be reused.
class Statement {
  public:
    explicit Statement(sqlite3_stmt* stmt);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::nullptr_t);
    template <class T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Advances; true while a row is available. Throws on errors.
    bool step();
    void run();
    std::int64_t int64(int column) const;
    std::string text(int column) const;
    bool is_null(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;

  private:
    sqlite3_stmt* stmt_;
};

class Database {
  public:
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void exec(const char* sql);
    template <class... Args> Statement query(std::string_view sql, const Args&... args) {
        Statement stmt = prepare(sql);
        int index = 0;
        (stmt.bind(++index, args), ...);
        return stmt;
    }
    std::int64_t last_insert_rowid() const;
    int changes() const;

  private:
    Statement prepare(std::string_view sql);
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

// BEGIN IMMEDIATE … COMMIT; rolls back unless committed.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Database& db_;
    bool done_ = false;
};

// BEGIN … COMMIT without taking the write lock: the reads inside see one commit.
class ReadTransaction {
  public:
    explicit ReadTransaction(Database& db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    Database& db_;
};

// Connections that only read, lent to one caller at a time. In WAL mode they read the last
// commit while a write transaction runs on the writing connection.
class ReaderPool {
  public:
    ReaderPool(std::filesystem::path file, std::size_t size);

    class Lease {
      public:
        Lease(ReaderPool& pool, std::unique_ptr<Database> db) : pool_(pool), db_(std::move(db)) {}
        ~Lease() { pool_.give_back(std::move(db_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Database& operator*() const { return *db_; }

      private:
        ReaderPool& pool_;
        std::unique_ptr<Database> db_;
    };

    // Waits while every connection is lent out; opens them as they are first needed.
    Lease lease();

  private:
    void give_back(std::unique_ptr<Database> db);

    std::filesystem::path file_;
    std::size_t size_;
    std::size_t opened_ = 0;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Database>> idle_;
};

} // namespace cloud
