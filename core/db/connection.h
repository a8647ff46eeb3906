// The ledger database: one configured SQLite (SQLCipher) connection, its prepared-statement
// cache, savepoints, the schema runner and the `meta` key/value settings.
//
// A LedgerDb is used by one thread at a time (it is opened NOMUTEX); whoever shares one keeps it
// behind a lock. The schema scripts themselves live in db/schema.cpp and db/schema_later.cpp;
// backups in db/backup.h.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tessary::db {

inline constexpr int kSchemaVersion = 49;        // number of the last schema script
inline constexpr std::size_t kStatementCacheSize = 256;
inline constexpr int kOpenFlags = 0x8046;        // READWRITE | CREATE | URI | NOMUTEX

class LedgerDb;

// One prepared statement, borrowed from the connection's cache (returned, reset and unbound,
// when this handle dies) or owned outright. Binding and column reading follow the column rules:
// no conversion between storage types, NULL only for the optional readers.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binders; parameters are numbered from 1. A binding failure is kept and reported by step().
  Statement& bind(int i, std::int64_t v);
  Statement& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Statement& bind(int i, bool v) { return bind(i, static_cast<std::int64_t>(v ? 1 : 0)); }
  Statement& bind(int i, double v);
  Statement& bind(int i, std::string_view v);
  Statement& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Statement& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Statement& bind(int i, std::nullopt_t);
  // Binds text that the engine reads where it lies instead of copying it, for bulk writes that
  // bind thousands of texts. REQUIRES: `v` stays valid and unchanged until the statement is let
  // go or parameter `i` is bound again (a reset keeps bindings).
  Statement& bind_in_place(int i, std::string_view v);
  template <typename T>
  Statement& bind_in_place(int i, const std::optional<T>& v) {
    return v ? bind_in_place(i, std::string_view(*v)) : bind(i, std::nullopt);
  }
  template <typename T>
  Statement& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind(i, std::nullopt);
  }
  Statement& bind_blob(int i, const void* data, std::size_t size);
  // Hands `p` to an SQL function of our own (the engine's pointer passing: the value reads as NULL
  // everywhere else). `type` names what it points to and must outlive the statement; `destroy`
  // runs once the binding is let go, also when binding fails.
  Statement& bind_pointer(int i, void* p, const char* type, void (*destroy)(void*));
  // Binds each argument in order to ?1, ?2, ...
  template <typename... A>
  Statement& bind_all(A&&... args) {
    int i = 0;
    (bind(++i, std::forward<A>(args)), ...);
    return *this;
  }

  // Runs one step. true: a row is ready to read; false: the statement is done.
  Result<bool> step();
  // Runs to completion and returns the number of rows changed. A statement that yields a row
  // fails with "Execute returned results - did you mean to call query?".
  Result<std::int64_t> run();
  // Resets to run again; bindings stay.
  void reset();

  // Column readers (columns numbered from 0).
  Result<std::string> text(int col) const;
  Result<std::optional<std::string>> opt_text(int col) const;
  Result<std::int64_t> integer(int col) const;
  Result<std::optional<std::int64_t>> opt_integer(int col) const;
  Result<bool> flag(int col) const;
  Result<std::optional<bool>> opt_flag(int col) const;
  Result<double> real(int col) const;  // accepts REAL and INTEGER
  Result<std::optional<double>> opt_real(int col) const;
  Result<std::vector<unsigned char>> blob(int col) const;  // NULL reads as empty
  bool is_null(int col) const;
  int column_count() const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class LedgerDb;
  Statement(sqlite3_stmt* s, LedgerDb* owner_cache, std::string sql);
  Result<void> check_column(int col, int want_type, bool optional, bool* is_null) const;
  // The text binders; `keep` is the engine's SQLITE_TRANSIENT (copy) or SQLITE_STATIC (read in place).
  Statement& bind_text(int i, std::string_view v, void (*keep)(void*));
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  LedgerDb* cache_owner_ = nullptr;  // null: the handle finalizes the statement itself
  std::string sql_;
  std::optional<CoreError> bind_error_;
};

// A reader turns the current row of a statement into a record:
//   Result<T> reader(const Statement& row)
namespace internal {
template <typename R>
struct ResultValue;
template <typename T>
struct ResultValue<Result<T>> { using type = T; };
CoreError no_rows();
}  // namespace internal
template <typename Reader>
using ReaderValue = typename internal::ResultValue<
    std::decay_t<std::invoke_result_t<Reader&, const Statement&>>>::type;

class LedgerDb {
 public:
  LedgerDb() = default;  // holds no connection; used only as a slot to be filled
  explicit LedgerDb(sqlite3* handle) : handle_(handle) {}
  LedgerDb(LedgerDb&& o) noexcept;
  LedgerDb& operator=(LedgerDb&& o) noexcept;
  LedgerDb(const LedgerDb&) = delete;
  LedgerDb& operator=(const LedgerDb&) = delete;
  ~LedgerDb();

  bool is_open() const { return handle_ != nullptr; }
  sqlite3* raw() const { return handle_; }
  // The file the connection reads ("" for an in-memory database).
  std::string file_name() const;

  // Runs a batch of statements (no parameters, no rows wanted).
  Result<void> exec_batch(std::string_view sql);
  // A statement from the cache of 256 (least recently used dropped first). While a cached
  // statement is out, asking for the same text again prepares a private copy.
  Result<Statement> cached(const std::string& sql);
  // A statement prepared for this use only.
  Result<Statement> prepare(std::string_view sql);

  // One cached statement with its arguments, run to completion: the number of rows changed.
  template <typename... A>
  Result<std::int64_t> execute(const std::string& sql, A&&... args) {
    ASSIGN_OR_RETURN(Statement st, cached(sql));
    st.bind_all(std::forward<A>(args)...);
    return st.run();
  }
  // Every row through `reader`, in query order; the first failing row fails the whole query.
  template <typename Reader, typename... A>
  auto query_all(const std::string& sql, Reader&& reader, A&&... args)
      -> Result<std::vector<ReaderValue<Reader>>>;
  // The first row through `reader`, or nothing when there is none.
  template <typename Reader, typename... A>
  auto query_opt(const std::string& sql, Reader&& reader, A&&... args)
      -> Result<std::optional<ReaderValue<Reader>>>;
  // The first row through `reader`; no row fails with Db "Query returned no rows".
  template <typename Reader, typename... A>
  auto query_one(const std::string& sql, Reader&& reader, A&&... args)
      -> Result<ReaderValue<Reader>>;

  // Number of rows changed by the last statement.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // The current database error as CoreError::Db (engine message, or "Error code {}: {}").
  CoreError last_error(int rc) const;

 private:
  friend class Statement;
  void give_back(std::string sql, sqlite3_stmt* s);
  void clear_cache();

  sqlite3* handle_ = nullptr;
  // LRU of idle cached statements: most recently used at the front.
  std::list<std::pair<std::string, sqlite3_stmt*>> lru_;
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> index_;
};

// ---- opening ----

// Opens (creating when missing) a ledger file and configures it (settings and schema).
// Io: the folder cannot be made. Db: invalid path, open, settings or a schema script failed.
Result<LedgerDb> open_file(const std::string& path);
// A new empty ledger in memory at the current schema.
Result<LedgerDb> open_in_memory();
// Opens ":memory:" with no settings and no schema into `slot`, closing what slot held first.
// On failure `slot` is left as it was.
Result<void> open_bare_in_memory(LedgerDb& slot);
// Opens a connection without settings or schema (the raw open of open_file), for callers that
// key it first (encrypted ledgers) or inspect a file read-only.
Result<LedgerDb> open_raw(const std::string& path_or_uri, int flags = kOpenFlags);
// Applies the connection settings, runs the schema runner and makes the program's speed indexes
// (db/speed_indexes.h); on failure the connection is closed.
Result<LedgerDb> configure_connection(LedgerDb db);
// Brings the schema to version 47 and applies the access-age repair. A ledger an earlier build
// stamped 48 (a script that only held speed indexes) is first brought back to 47: its widened
// postings_security gets the scripts' columns again, and nothing else changes.
Result<void> run_migrations(LedgerDb& db);
// The header's user_version.
Result<std::int64_t> schema_version(LedgerDb& db);

// ---- meta ----
Result<std::optional<std::string>> meta_get(LedgerDb& db, std::string_view key);
Result<void> meta_set(LedgerDb& db, std::string_view key, std::string_view value);
Result<void> meta_delete(LedgerDb& db, std::string_view key);

// ---- savepoints ----

// Opens "SAVEPOINT name" and answers whether it is the outermost one. The outermost begins the
// transaction IMMEDIATE first, so that it holds the write lock from its first read: a deferred
// transaction that reads and then writes fails at once ("database is locked") when another
// connection, such as a download job's, committed in between, and waiting cannot mend that.
Result<bool> open_savepoint(LedgerDb& db, const std::string& name);
// Releases it (and commits, when it was the outermost). A failure rolls everything back.
Result<void> release_savepoint(LedgerDb& db, const std::string& name, bool outermost);
// Rolls back to it and releases it (and ends the transaction, when it was the outermost).
Result<void> roll_back_savepoint(LedgerDb& db, const std::string& name, bool outermost);

// Runs `body` inside "SAVEPOINT name". Success: RELEASE (a failing RELEASE rolls back, releases
// and returns its error). Failure: ROLLBACK TO + RELEASE, and the body's error is returned.
template <typename F>
auto with_savepoint(LedgerDb& db, std::string_view name, F&& body) -> decltype(body());
// The same for a body that writes nothing to the ledger's file: its savepoint begins no write, so
// that it reads one state of the ledger without waiting for another connection's writing.
template <typename F>
auto with_read_savepoint(LedgerDb& db, std::string_view name, F&& body) -> decltype(body());

// ---- page cache ----

// Raises the connection's page cache to at least `kib` KiB, for a large write. Ok: the setting to
// put back (as PRAGMA cache_size reads it: negative KiB, else pages), or none when the cache was
// already as large. Db.
Result<std::optional<std::int64_t>> raise_cache_to(LedgerDb& db, std::int64_t kib);
// Runs `body` with the page cache at least `kib` KiB, the setting put back afterwards whatever the
// outcome. The cache grows only as pages are used. The body's error, else the restoring's.
template <typename F>
auto with_cache_of_at_least(LedgerDb& db, std::int64_t kib, F&& body) -> decltype(body());

// ---- SQL helpers ----

// Escapes `%`, `_` and `\` for a LIKE pattern used with ESCAPE '\'.
std::string escape_like(std::string_view text);

// ===================================================================================
// Implementation of the templates above.
// ===================================================================================

template <typename Reader, typename... A>
auto LedgerDb::query_all(const std::string& sql, Reader&& reader, A&&... args)
    -> Result<std::vector<ReaderValue<Reader>>> {
  ASSIGN_OR_RETURN(Statement st, cached(sql));
  st.bind_all(std::forward<A>(args)...);
  std::vector<ReaderValue<Reader>> out;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(auto rec, reader(static_cast<const Statement&>(st)));
    out.push_back(std::move(rec));
  }
  return out;
}

template <typename Reader, typename... A>
auto LedgerDb::query_opt(const std::string& sql, Reader&& reader, A&&... args)
    -> Result<std::optional<ReaderValue<Reader>>> {
  ASSIGN_OR_RETURN(Statement st, cached(sql));
  st.bind_all(std::forward<A>(args)...);
  ASSIGN_OR_RETURN(bool has_row, st.step());
  if (!has_row) return std::optional<ReaderValue<Reader>>();
  ASSIGN_OR_RETURN(auto rec, reader(static_cast<const Statement&>(st)));
  return std::optional<ReaderValue<Reader>>(std::move(rec));
}

template <typename Reader, typename... A>
auto LedgerDb::query_one(const std::string& sql, Reader&& reader, A&&... args)
    -> Result<ReaderValue<Reader>> {
  ASSIGN_OR_RETURN(auto row, query_opt(sql, std::forward<Reader>(reader), std::forward<A>(args)...));
  if (!row) return internal::no_rows();
  return std::move(*row);
}

template <typename F>
auto with_savepoint(LedgerDb& db, std::string_view name, F&& body) -> decltype(body()) {
  const std::string n(name);
  ASSIGN_OR_RETURN(const bool outermost, open_savepoint(db, n));
  auto result = body();
  if (!result.ok()) {
    // The body's error is what the caller needs; a failing rollback cannot add to it.
    roll_back_savepoint(db, n, outermost).ignore_error();
    return result;
  }
  TRY(release_savepoint(db, n, outermost));
  return result;
}

template <typename F>
auto with_cache_of_at_least(LedgerDb& db, std::int64_t kib, F&& body) -> decltype(body()) {
  ASSIGN_OR_RETURN(const std::optional<std::int64_t> before, raise_cache_to(db, kib));
  auto result = body();
  if (!before) return result;
  auto restored = db.exec_batch("PRAGMA cache_size = " + std::to_string(*before));
  if (result.ok() && !restored.ok()) return std::move(restored).error();
  return result;
}

template <typename F>
auto with_read_savepoint(LedgerDb& db, std::string_view name, F&& body) -> decltype(body()) {
  const std::string n(name);
  TRY(db.exec_batch("SAVEPOINT " + n));
  auto result = body();
  if (!result.ok()) {
    db.exec_batch("ROLLBACK TO " + n + "; RELEASE " + n).ignore_error();  // the body's error is the answer
    return result;
  }
  auto released = db.exec_batch("RELEASE " + n);
  if (!released.ok()) {
    db.exec_batch("ROLLBACK TO " + n + "; RELEASE " + n).ignore_error();  // report the RELEASE error
    return std::move(released).error();
  }
  return result;
}

// Column readers for the common shapes, usable as `reader` arguments.
inline Result<std::string> read_text0(const Statement& r) { return r.text(0); }
inline Result<std::int64_t> read_int0(const Statement& r) { return r.integer(0); }
inline Result<std::optional<std::string>> read_opt_text0(const Statement& r) { return r.opt_text(0); }

// The bytes of text column `col` of the current row without a copy, valid until the statement
// moves on; none when the column holds another type (NULL included). The bytes are not checked as
// UTF-8: for looking up a key, or keeping bytes that were read and checked with Statement::text.
std::optional<std::string_view> text_view(const Statement& st, int col);
// Text column `col` as Statement::opt_text reads it, with the same checks and errors, but as a
// view of the engine's bytes (valid until the statement moves on) instead of a copy: for reading
// many rows whose texts are kept elsewhere or only compared.
Result<std::optional<std::string_view>> checked_text_view(const Statement& st, int col);

}  // namespace tessary::db
