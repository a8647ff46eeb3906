// Connections, the prepared-statement cache, the schema runner and `meta`.
#include "core/db/connection.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/db/schema.h"
#include "core/db/speed_indexes.h"
#include "core/rates/exchange.h"

namespace tessary::db {

namespace {

const char* storage_type_name(int t) {
  switch (t) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

CoreError engine_error(sqlite3* h, int rc) {
  const int ext = h ? sqlite3_extended_errcode(h) : rc;
  const char* msg = h ? sqlite3_errmsg(h) : nullptr;
  if (msg && *msg && std::string_view(msg) != sqlite3_errstr(rc)) return CoreError::db(msg, ext);
  if (msg && *msg && rc != SQLITE_OK) return CoreError::db(msg, ext);
  return CoreError::db("Error code " + std::to_string(ext) + ": " + sqlite3_errstr(ext), ext);
}

// Length of the valid UTF-8 prefix problem, or npos when the whole text is valid.
std::string utf8_problem(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0) return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    if (i + n > s.size()) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) {
        return "invalid utf-8 sequence of " + std::to_string(k) + " bytes from index " + std::to_string(i);
      }
    }
    i += n;
  }
  return {};
}

}  // namespace

namespace internal {
CoreError no_rows() { return CoreError::db("Query returned no rows"); }
}  // namespace internal

// ---------------------------------------------------------------- Statement

Statement::Statement(sqlite3_stmt* s, LedgerDb* owner_cache, std::string sql)
    : stmt_(s), cache_owner_(owner_cache), sql_(std::move(sql)) {}

Statement::Statement(Statement&& o) noexcept
    : stmt_(std::exchange(o.stmt_, nullptr)),
      cache_owner_(std::exchange(o.cache_owner_, nullptr)),
      sql_(std::move(o.sql_)),
      bind_error_(std::move(o.bind_error_)) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    release();
    stmt_ = std::exchange(o.stmt_, nullptr);
    cache_owner_ = std::exchange(o.cache_owner_, nullptr);
    sql_ = std::move(o.sql_);
    bind_error_ = std::move(o.bind_error_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  if (cache_owner_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cache_owner_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_owner_ = nullptr;
}

namespace {
void note_bind(sqlite3_stmt* s, int rc, std::optional<CoreError>& slot) {
  if (rc == SQLITE_OK || slot) return;
  if (rc == SQLITE_RANGE) {
    slot = CoreError::db("Wrong number of parameters passed to query. Got " +
                         std::to_string(0) + ", needed " + std::to_string(sqlite3_bind_parameter_count(s)));
    return;
  }
  slot = CoreError::db(sqlite3_errstr(rc), rc);
}
}  // namespace

Statement& Statement::bind(int i, std::int64_t v) {
  note_bind(stmt_, sqlite3_bind_int64(stmt_, i, v), bind_error_);
  return *this;
}
Statement& Statement::bind(int i, double v) {
  note_bind(stmt_, sqlite3_bind_double(stmt_, i, v), bind_error_);
  return *this;
}
Statement& Statement::bind(int i, std::string_view v) { return bind_text(i, v, SQLITE_TRANSIENT); }
Statement& Statement::bind_in_place(int i, std::string_view v) { return bind_text(i, v, SQLITE_STATIC); }
Statement& Statement::bind_text(int i, std::string_view v, void (*keep)(void*)) {
  if (v.find('\0') != std::string_view::npos && !bind_error_) {
    bind_error_ = CoreError::db("nul byte found in provided data at position: " +
                                std::to_string(v.find('\0')));
    return *this;
  }
  note_bind(stmt_, sqlite3_bind_text64(stmt_, i, v.data(), v.size(), keep, SQLITE_UTF8), bind_error_);
  return *this;
}
Statement& Statement::bind(int i, std::nullopt_t) {
  note_bind(stmt_, sqlite3_bind_null(stmt_, i), bind_error_);
  return *this;
}
Statement& Statement::bind_blob(int i, const void* data, std::size_t size) {
  note_bind(stmt_, sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_TRANSIENT), bind_error_);
  return *this;
}
Statement& Statement::bind_pointer(int i, void* p, const char* type, void (*destroy)(void*)) {
  note_bind(stmt_, sqlite3_bind_pointer(stmt_, i, p, type, destroy), bind_error_);
  return *this;
}

Result<bool> Statement::step() {
  if (bind_error_) return *bind_error_;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  CoreError e = engine_error(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  return e;
}

Result<std::int64_t> Statement::run() {
  ASSIGN_OR_RETURN(bool row, step());
  if (row) {
    sqlite3_reset(stmt_);
    return CoreError::db("Execute returned results - did you mean to call query?");
  }
  const std::int64_t n = sqlite3_changes64(sqlite3_db_handle(stmt_));
  sqlite3_reset(stmt_);
  return n;
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::optional<std::string_view> text_view(const Statement& st, int col) {
  if (sqlite3_column_type(st.raw(), col) != SQLITE_TEXT) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.raw(), col));
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st.raw(), col));
  return n == 0 ? std::string_view() : std::string_view(p, n);
}

Result<std::optional<std::string_view>> checked_text_view(const Statement& st, int col) {
  if (sqlite3_column_type(st.raw(), col) != SQLITE_TEXT) {
    // NULL reads as none; another type, or a column that does not exist, fails as opt_text fails.
    ASSIGN_OR_RETURN(const std::optional<std::string> checked, st.opt_text(col));
    (void)checked;  // none: of the other types only NULL passes opt_text's check
    return std::optional<std::string_view>();
  }
  const std::optional<std::string_view> text = text_view(st, col);
  if (std::string problem = utf8_problem(*text); !problem.empty()) return CoreError::db(problem);
  return text;
}

Result<void> Statement::check_column(int col, int want, bool optional, bool* null_out) const {
  if (col < 0 || col >= sqlite3_column_count(stmt_)) {
    return CoreError::db("Invalid column index: " + std::to_string(col));
  }
  const int t = sqlite3_column_type(stmt_, col);
  *null_out = (t == SQLITE_NULL);
  if (t == want || (t == SQLITE_NULL && optional)) return Ok();
  if (want == SQLITE_FLOAT && t == SQLITE_INTEGER) return Ok();
  const char* name = sqlite3_column_name(stmt_, col);
  return CoreError::db(std::string("Invalid column type ") + storage_type_name(t) + " at index: " +
                       std::to_string(col) + ", name: " + (name ? name : ""));
}

Result<std::optional<std::string>> Statement::opt_text(int col) const {
  bool null = false;
  TRY(check_column(col, SQLITE_TEXT, true, &null));
  if (null) return std::optional<std::string>();
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  std::string s(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
  if (std::string problem = utf8_problem(s); !problem.empty()) return CoreError::db(problem);
  return std::optional<std::string>(std::move(s));
}

Result<std::string> Statement::text(int col) const {
  bool null = false;
  TRY(check_column(col, SQLITE_TEXT, false, &null));
  ASSIGN_OR_RETURN(auto t, opt_text(col));
  return std::move(*t);
}

Result<std::optional<std::int64_t>> Statement::opt_integer(int col) const {
  bool null = false;
  TRY(check_column(col, SQLITE_INTEGER, true, &null));
  if (null) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::int64_t> Statement::integer(int col) const {
  bool null = false;
  TRY(check_column(col, SQLITE_INTEGER, false, &null));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<bool> Statement::flag(int col) const {
  ASSIGN_OR_RETURN(std::int64_t v, integer(col));
  return v != 0;
}

Result<std::optional<bool>> Statement::opt_flag(int col) const {
  ASSIGN_OR_RETURN(auto v, opt_integer(col));
  if (!v) return std::optional<bool>();
  return std::optional<bool>(*v != 0);
}

Result<double> Statement::real(int col) const {
  bool null = false;
  TRY(check_column(col, SQLITE_FLOAT, false, &null));
  return sqlite3_column_double(stmt_, col);
}

Result<std::optional<double>> Statement::opt_real(int col) const {
  bool null = false;
  TRY(check_column(col, SQLITE_FLOAT, true, &null));
  if (null) return std::optional<double>();
  return std::optional<double>(sqlite3_column_double(stmt_, col));
}

Result<std::vector<unsigned char>> Statement::blob(int col) const {
  if (col < 0 || col >= sqlite3_column_count(stmt_)) {
    return CoreError::db("Invalid column index: " + std::to_string(col));
  }
  const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  return std::vector<unsigned char>(p, p + n);
}

// ---------------------------------------------------------------- LedgerDb

LedgerDb::LedgerDb(LedgerDb&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)), lru_(std::move(o.lru_)), index_(std::move(o.index_)) {}

LedgerDb& LedgerDb::operator=(LedgerDb&& o) noexcept {
  if (this != &o) {
    clear_cache();
    if (handle_) sqlite3_close_v2(handle_);
    handle_ = std::exchange(o.handle_, nullptr);
    lru_ = std::move(o.lru_);
    index_ = std::move(o.index_);
  }
  return *this;
}

LedgerDb::~LedgerDb() {
  clear_cache();
  if (handle_) sqlite3_close_v2(handle_);
}

void LedgerDb::clear_cache() {
  for (auto& [sql, s] : lru_) sqlite3_finalize(s);
  lru_.clear();
  index_.clear();
}

std::string LedgerDb::file_name() const {
  if (!handle_) return {};
  const char* f = sqlite3_db_filename(handle_, "main");
  return f ? f : "";
}

Result<void> LedgerDb::exec_batch(std::string_view sql) {
  std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "";
    sqlite3_free(err);
    if (msg.empty()) return engine_error(handle_, rc);
    return CoreError::db(msg, sqlite3_extended_errcode(handle_));
  }
  return Ok();
}

Result<Statement> LedgerDb::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &s, &tail);
  if (rc != SQLITE_OK) {
    const int off = sqlite3_error_offset(handle_);
    std::string msg = sqlite3_errmsg(handle_);
    if (off >= 0) return CoreError::db(msg + " in " + std::string(sql) + " at offset " + std::to_string(off), rc);
    return CoreError::db(msg, rc);
  }
  if (tail) {
    std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
    if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
      sqlite3_finalize(s);
      return CoreError::db("Multiple statements provided");
    }
  }
  return Statement(s, nullptr, std::string(sql));
}

Result<Statement> LedgerDb::cached(const std::string& sql) {
  if (auto it = index_.find(sql); it != index_.end()) {
    sqlite3_stmt* s = it->second->second;
    lru_.erase(it->second);
    index_.erase(it);
    return Statement(s, this, sql);
  }
  ASSIGN_OR_RETURN(Statement st, prepare(sql));
  sqlite3_stmt* s = std::exchange(st.stmt_, nullptr);
  return Statement(s, this, sql);
}

void LedgerDb::give_back(std::string sql, sqlite3_stmt* s) {
  if (index_.count(sql)) {  // a private copy made while the cached one was out
    sqlite3_finalize(s);
    return;
  }
  lru_.emplace_front(sql, s);
  index_[std::move(sql)] = lru_.begin();
  while (lru_.size() > kStatementCacheSize) {
    sqlite3_finalize(lru_.back().second);
    index_.erase(lru_.back().first);
    lru_.pop_back();
  }
}

std::int64_t LedgerDb::changes() const { return sqlite3_changes64(handle_); }
std::int64_t LedgerDb::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }
CoreError LedgerDb::last_error(int rc) const { return engine_error(handle_, rc); }

// ---------------------------------------------------------------- opening

Result<LedgerDb> open_raw(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) {
    return CoreError::db("nul byte found in provided data at position: " + std::to_string(path.find('\0')));
  }
  if (!utf8_problem(path).empty()) return CoreError::db("Invalid path: " + path);
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    CoreError e = engine_error(h, rc);
    sqlite3_close_v2(h);
    return e;
  }
  sqlite3_extended_result_codes(h, 1);
  return LedgerDb(h);
}

Result<LedgerDb> open_file(const std::string& path) {
  const std::filesystem::path p(path);
  if (path.rfind("file:", 0) != 0 && p.has_parent_path() && !p.parent_path().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec) return CoreError::io_errno(ec.value());
  }
  ASSIGN_OR_RETURN(LedgerDb db, open_raw(path));
  return configure_connection(std::move(db));
}

Result<LedgerDb> open_in_memory() {
  ASSIGN_OR_RETURN(LedgerDb db, open_raw(":memory:"));
  return configure_connection(std::move(db));
}

Result<void> open_bare_in_memory(LedgerDb& slot) {
  sqlite3* h = nullptr;
  const int rc = sqlite3_open_v2(":memory:", &h, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    CoreError e = engine_error(h, rc);
    sqlite3_close_v2(h);
    return e;
  }
  slot = LedgerDb();  // the old connection closes before the new one takes its place
  slot = LedgerDb(h);
  return Ok();
}

Result<std::optional<std::int64_t>> raise_cache_to(LedgerDb& db, std::int64_t kib) {
  ASSIGN_OR_RETURN(const std::int64_t setting, db.query_one("PRAGMA cache_size", read_int0));
  std::int64_t held = -setting;
  if (setting >= 0) {
    ASSIGN_OR_RETURN(const std::int64_t page_size, db.query_one("PRAGMA page_size", read_int0));
    held = setting * page_size / 1024;
  }
  if (held >= kib) return std::optional<std::int64_t>();
  TRY(db.exec_batch("PRAGMA cache_size = " + std::to_string(-kib)));
  return std::optional<std::int64_t>(setting);
}

Result<LedgerDb> configure_connection(LedgerDb db) {
  // The engine reports the journal mode back; an in-memory database keeps "memory".
  static constexpr const char* kSettings[] = {
      "PRAGMA journal_mode = WAL",
      "PRAGMA synchronous = NORMAL",
      "PRAGMA foreign_keys = ON",
      "PRAGMA temp_store = MEMORY",
      "PRAGMA cache_size = -65536",
  };
  for (const char* setting : kSettings) {
    ASSIGN_OR_RETURN(Statement st, db.prepare(setting));
    while (true) {
      ASSIGN_OR_RETURN(bool row, st.step());
      if (!row) break;
    }
  }
  const int rc = sqlite3_busy_timeout(db.raw(), 10000);
  if (rc != SQLITE_OK) return db.last_error(rc);
  TRY(run_migrations(db));
  TRY(ensure_speed_indexes(db));
  return db;
}

Result<std::int64_t> schema_version(LedgerDb& db) {
  ASSIGN_OR_RETURN(Statement st, db.prepare("PRAGMA user_version"));
  ASSIGN_OR_RETURN(bool row, st.step());
  if (!row) return internal::no_rows();
  return st.integer(0);
}

namespace {
Result<void> apply_script(LedgerDb& db, int n) {
  TRY(db.exec_batch(schema_script(n)));
  if (n == 19) {
    // The count is for tests; the runner only needs the repair done.
    ASSIGN_OR_RETURN([[maybe_unused]] std::int64_t changed, rates::repair_entered_amounts(db));
  }
  return db.exec_batch("PRAGMA user_version = " + std::to_string(n));
}

// Version 48 was first a script of speed indexes, which now live outside the numbered scripts
// under names of their own; today's script 48 is empty. A ledger that earlier build stamped 48
// is told by that script's one change to the scripts' schema, a widened postings_security, which
// is undone here; its other indexes stay and count as speed indexes. Rows are never touched. One
// transaction: a failure leaves the ledger at 48 as it was.
constexpr std::int64_t kSpeedIndexVersion = 48;

Result<bool> has_widened_postings_security(LedgerDb& db) {
  ASSIGN_OR_RETURN(auto widened, db.query_opt("SELECT 1 FROM pragma_index_info('postings_security') "
                                              "WHERE name = 'quantity_e8'",
                                              read_int0));
  return widened.has_value();
}

Result<void> back_to_scripts_schema(LedgerDb& db) {
  TRY(db.exec_batch("BEGIN DEFERRED"));
  auto done = db.exec_batch(
      "DROP INDEX IF EXISTS postings_security;"
      "CREATE INDEX postings_security ON postings (account_id, security_id, date) WHERE security_id IS NOT NULL;"
      "PRAGMA user_version = " + std::to_string(kSpeedIndexVersion) + ";");
  if (done.ok()) done = db.exec_batch("COMMIT");
  if (!done.ok()) db.exec_batch("ROLLBACK").ignore_error();  // the step's error is the one to report
  return done;
}
}  // namespace

Result<void> run_migrations(LedgerDb& db) {
  ASSIGN_OR_RETURN(std::int64_t version, schema_version(db));
  if (version == kSpeedIndexVersion) {
    ASSIGN_OR_RETURN(const bool widened, has_widened_postings_security(db));
    if (widened) TRY(back_to_scripts_schema(db));
  }
  for (int n = 1; n <= kSchemaVersion; ++n) {
    if (n <= version) continue;
    TRY(db.exec_batch("BEGIN DEFERRED"));
    auto applied = apply_script(db, n);
    if (applied.ok()) applied = db.exec_batch("COMMIT");
    if (!applied.ok()) {
      db.exec_batch("ROLLBACK").ignore_error();  // the script's error is the one to report
      return applied;
    }
  }
  // A ledger can count script 41 yet lack the column it adds; give it the column.
  ASSIGN_OR_RETURN(auto has_access_age,
                   db.query_opt("SELECT 1 FROM pragma_table_info('retirement_accounts') WHERE name = 'access_age'",
                                read_int0));
  if (!has_access_age) TRY(db.exec_batch("ALTER TABLE retirement_accounts ADD COLUMN access_age REAL"));
  return Ok();
}

// ---------------------------------------------------------------- savepoints

Result<bool> open_savepoint(LedgerDb& db, const std::string& name) {
  const bool outermost = sqlite3_get_autocommit(db.raw()) != 0;
  if (outermost) TRY(db.exec_batch("BEGIN IMMEDIATE"));
  if (auto opened = db.exec_batch("SAVEPOINT " + name); !opened.ok()) {
    if (outermost) db.exec_batch("ROLLBACK").ignore_error();  // the SAVEPOINT's error is the one to report
    return std::move(opened).error();
  }
  return outermost;
}

Result<void> release_savepoint(LedgerDb& db, const std::string& name, bool outermost) {
  auto released = db.exec_batch("RELEASE " + name);
  if (released.ok() && outermost) released = db.exec_batch("COMMIT");
  if (!released.ok()) {
    roll_back_savepoint(db, name, outermost).ignore_error();  // report the RELEASE or COMMIT error
    return released;
  }
  return Ok();
}

Result<void> roll_back_savepoint(LedgerDb& db, const std::string& name, bool outermost) {
  if (outermost) {
    // Nothing is left to keep: the whole transaction goes (the savepoint may already be gone when
    // a COMMIT failed).
    if (sqlite3_get_autocommit(db.raw()) != 0) return Ok();
    return db.exec_batch("ROLLBACK");
  }
  return db.exec_batch("ROLLBACK TO " + name + "; RELEASE " + name);
}

// ---------------------------------------------------------------- meta

Result<std::optional<std::string>> meta_get(LedgerDb& db, std::string_view key) {
  return db.query_opt("SELECT value FROM meta WHERE key = ?1", read_text0, key);
}

Result<void> meta_set(LedgerDb& db, std::string_view key, std::string_view value) {
  TRY(db.execute("INSERT INTO meta (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 key, value));
  return Ok();
}

Result<void> meta_delete(LedgerDb& db, std::string_view key) {
  TRY(db.execute("DELETE FROM meta WHERE key = ?1", key));
  return Ok();
}

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace tessary::db
