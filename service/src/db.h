// SQLite access: one connection, prepared statements with bound parameters only, RAII transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qs {

class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& what, int code = SQLITE_ERROR) : std::runtime_error(what), code_(code) {}
  // The primary SQLite result code (SQLITE_BUSY, SQLITE_FULL, ...).
  int code() const { return code_; }
  // Another connection holds the lock we waited for; trying again later may work.
  bool busy() const { return code_ == SQLITE_BUSY || code_ == SQLITE_LOCKED; }
  bool storage_full() const { return code_ == SQLITE_FULL; }

 private:
  int code_;
};

class Database;

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);

  // Binding (1-based positions).
  void bind(int pos, std::int64_t v);
  void bind(int pos, int v) { bind(pos, static_cast<std::int64_t>(v)); }
  void bind(int pos, bool v) { bind(pos, static_cast<std::int64_t>(v ? 1 : 0)); }
  void bind(int pos, double v);
  void bind(int pos, std::string_view v);
  void bind(int pos, const std::string& v) { bind(pos, std::string_view(v)); }
  void bind(int pos, const char* v) { bind(pos, std::string_view(v)); }
  void bind(int pos, std::nullptr_t);
  template <class T>
  void bind(int pos, const std::optional<T>& v) {
    if (v) bind(pos, *v); else bind(pos, nullptr);
  }
  template <class... A>
  void bind_all(const A&... args) {
    int pos = 0;
    (bind(++pos, args), ...);
  }

  // Steps once; true while a row is available.
  bool step();
  // Runs a statement that returns no rows.
  void run() { while (step()) {} }

  bool is_null(int col) const;
  std::int64_t i64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<std::int64_t> opt_i64(int col) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

class Database {
 public:
  explicit Database(const std::string& path);

  void exec(const char* sql);  // fixed SQL only, never with values pasted in
  Statement prepare(const char* sql) { return Statement(db_.get(), sql); }
  template <class... A>
  Statement query(const char* sql, const A&... args) {
    Statement s(db_.get(), sql);
    s.bind_all(args...);
    return s;
  }
  // Runs a statement with parameters; returns the number of changed rows.
  template <class... A>
  int run(const char* sql, const A&... args) {
    query(sql, args...).run();
    return sqlite3_changes(db_.get());
  }
  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_.get()); }
  int user_version();
  void set_user_version(int v);
  bool in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

 private:
  struct Close {
    void operator()(sqlite3* d) const { sqlite3_close_v2(d); }
  };
  std::unique_ptr<sqlite3, Close> db_;
};

// A pattern for `LIKE ? ESCAPE '\'` that matches `text` anywhere, its own % and _ taken literally.
std::string like_anywhere(std::string_view text);

// How long a statement waits for another connection's lock before it fails with SQLITE_BUSY. The service
// runs on one event loop, so a long wait would stall every other request.
inline constexpr int kBusyTimeoutMs = 200;

// ROLLBACK on destruction unless committed. A write transaction takes the write lock at once (BEGIN
// IMMEDIATE); a read transaction (BEGIN DEFERRED) reads a snapshot and takes the lock only if it writes.
class Transaction {
 public:
  enum class Kind { Write, Read };
  explicit Transaction(Database& db, Kind kind = Kind::Write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace qs
