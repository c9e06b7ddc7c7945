#include "db.h"

namespace qs {

namespace {
// A null handle means opening could not allocate a connection. The mask keeps the primary code,
// which DbError::busy and storage_full compare against.
[[noreturn]] void raise(sqlite3* db, const std::string& what) {
  if (!db) throw DbError(what + ": out of memory", SQLITE_NOMEM);
  throw DbError(what + ": " + sqlite3_errmsg(db), sqlite3_extended_errcode(db) & 0xff);
}
}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) raise(db, "prepare");
  stmt_.reset(raw);
}

void Statement::bind(int pos, std::int64_t v) {
  if (sqlite3_bind_int64(stmt_.get(), pos, v) != SQLITE_OK) raise(db_, "bind");
}

void Statement::bind(int pos, double v) {
  if (sqlite3_bind_double(stmt_.get(), pos, v) != SQLITE_OK) raise(db_, "bind");
}

void Statement::bind(int pos, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may refer to a temporary.
  if (sqlite3_bind_text64(stmt_.get(), pos, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    raise(db_, "bind");
}

void Statement::bind(int pos, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_.get(), pos) != SQLITE_OK) raise(db_, "bind");
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  raise(db_, "step");
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }
std::int64_t Statement::i64(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
double Statement::real(int col) const { return sqlite3_column_double(stmt_.get(), col); }

std::string Statement::text(int col) const {
  // A NULL column gives an empty string here; opt_text tells the two apart.
  const auto* p = sqlite3_column_text(stmt_.get(), col);
  int n = sqlite3_column_bytes(stmt_.get(), col);
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

std::optional<std::string> Statement::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<std::int64_t> Statement::opt_i64(int col) const {
  if (is_null(col)) return std::nullopt;
  return i64(col);
}

Database::Database(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // The handle is owned before rc is checked, so it is closed even when opening fails.
  db_.reset(raw);
  if (rc != SQLITE_OK) raise(raw, "open " + path);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA foreign_keys=ON");
  exec("PRAGMA synchronous=NORMAL");
}

void Database::exec(const char* sql) {
  char* err = nullptr;
  if (int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw DbError(std::string("exec: ") + msg, rc & 0xff);
  }
}

int Database::user_version() {
  auto s = prepare("PRAGMA user_version");
  return s.step() ? static_cast<int>(s.i64(0)) : 0;
}

void Database::set_user_version(int v) {
  // PRAGMA takes no parameters; the value is an integer we produce ourselves.
  exec(("PRAGMA user_version=" + std::to_string(v)).c_str());
}

// "50%_" becomes "%50\%\_%", and the caller's query must declare the backslash as its escape
// character.
std::string like_anywhere(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  db_.exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (open_) {
    // Errors are swallowed because a destructor must not throw.
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  // open_ is cleared only after COMMIT succeeds, so after a failed commit the destructor still
  // rolls back.
  db_.exec("COMMIT");
  open_ = false;
}

}  // namespace qs
