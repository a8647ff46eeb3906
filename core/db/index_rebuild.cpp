// Dropping a table's indexes around a large write and creating them again (see index_rebuild.h).
//
// Design notes.
//  1. Every step runs inside one savepoint: the engine's schema changes are transactional, so a
//     failure anywhere, in the write or in a CREATE INDEX (a UNIQUE index the new rows break, a
//     full disk), rolls the schema back with the rows. Nothing is kept outside the savepoint but
//     the list of what was dropped.
//  2. An index is created again from its stored text (sqlite_master.sql), so that the name,
//     columns, collation and WHERE clause are those it had, and the stored text is the same.
//  3. A partial index that none of the incoming rows enters costs the write nothing, while
//     creating it again reads every row of the table (most of a second per index on a table of
//     millions of rows larger than the page cache): it is kept. Whether a row enters is asked of
//     the engine with the index's own WHERE clause, cut from its stored text.
//  4. DROP INDEX also deletes the index's rows of the statistics tables. They are copied aside
//     first and put back after the index is made, then the planner is told to read the tables
//     again (ANALYZE sqlite_master), so that plans are judged as they were before the write.
#include "core/db/index_rebuild.h"

#include <cassert>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace tessary::db {
namespace {

// Used in assertions only.
[[maybe_unused]] bool is_plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return false;
  }
  return true;
}

[[maybe_unused]] bool is_plain_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return is_plain_identifier(name);
  return is_plain_identifier(name.substr(0, dot)) && is_plain_identifier(name.substr(dot + 1));
}

// The WHERE clause of the stored CREATE INDEX text `sql`, without the keyword; none for an index
// of every row. The clause follows the parenthesised column list, whose parentheses and quotes
// are skipped as the engine reads them.
std::optional<std::string_view> where_clause(std::string_view sql) {
  std::size_t at = sql.find('(');
  if (at == std::string_view::npos) return std::nullopt;
  int depth = 0;
  for (; at < sql.size(); ++at) {
    const char c = sql[at];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      at = sql.find(close, at + 1);
      if (at == std::string_view::npos) return std::nullopt;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      break;
    }
  }
  if (at >= sql.size()) return std::nullopt;
  std::string_view rest = sql.substr(at + 1);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  if (rest.size() < 6) return std::nullopt;
  std::string keyword(rest.substr(0, 5));
  for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (keyword != "WHERE" || !std::isspace(static_cast<unsigned char>(rest[5]))) return std::nullopt;
  return rest.substr(6);
}

// Whether no row of `incoming` meets the partial index's `clause`. A clause the engine cannot
// read on `incoming` counts as met.
bool no_row_enters(LedgerDb& db, std::string_view incoming, std::string_view clause) {
  auto met = db.query_one("SELECT EXISTS (SELECT 1 FROM " + std::string(incoming) + " WHERE " + std::string(clause) + ")",
                          read_int0);
  return met.ok() && *met == 0;
}

// `text` as an SQL string literal.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The statistics tables that the ledger holds, of those the engine fills.
Result<std::vector<std::string>> statistics_tables(LedgerDb& db) {
  return db.query_all("SELECT name FROM main.sqlite_master WHERE type = 'table' "
                      "AND name IN ('sqlite_stat1', 'sqlite_stat4') ORDER BY name",
                      read_text0);
}

// The name of the temporary copy of statistics table `stats` for the indexes of `table`, within the
// temp schema.
std::string statistics_copy(const std::string& table, const std::string& stats) {
  return "index_rebuild_" + table + "_" + stats;
}

}  // namespace

Result<std::int64_t> rows_up_to(LedgerDb& db, std::string_view table, std::int64_t limit) {
  assert(is_plain_identifier(table));
  return db.query_one("SELECT count(*) FROM (SELECT 1 FROM main." + std::string(table) + " LIMIT ?1)", read_int0,
                      limit + 1);
}

Result<DroppedIndexes> drop_indexes(LedgerDb& db, std::string_view table, std::string_view incoming) {
  assert(is_plain_identifier(table));
  assert(incoming.empty() || is_plain_name(incoming));
  DroppedIndexes dropped;
  dropped.table = std::string(table);
  // The key indexes have no stored text (sql IS NULL) and cannot be dropped.
  using Stored = std::pair<std::string, std::string>;  // name, CREATE INDEX text
  ASSIGN_OR_RETURN(std::vector<Stored> indexes,
                   db.query_all("SELECT name, sql FROM main.sqlite_master WHERE type = 'index' AND tbl_name = ?1 "
                                "AND sql IS NOT NULL ORDER BY name",
                                [](const Statement& r) -> Result<Stored> {
                                  ASSIGN_OR_RETURN(std::string name, r.text(0));
                                  ASSIGN_OR_RETURN(std::string sql, r.text(1));
                                  return std::pair(std::move(name), std::move(sql));
                                },
                                dropped.table));
  if (!incoming.empty()) {
    std::erase_if(indexes, [&](const Stored& index) {
      const std::optional<std::string_view> clause = where_clause(index.second);
      return clause && no_row_enters(db, incoming, *clause);
    });
  }
  if (indexes.empty()) return dropped;
  std::string names;
  for (auto& [name, sql] : indexes) {
    names += (names.empty() ? "" : ", ") + quoted(name);
    dropped.names.push_back(std::move(name));
    dropped.sql.push_back(std::move(sql));
  }
  ASSIGN_OR_RETURN(dropped.statistics, statistics_tables(db));
  for (const std::string& s : dropped.statistics) {
    const std::string copy = statistics_copy(dropped.table, s);
    TRY(db.exec_batch("DROP TABLE IF EXISTS temp." + copy + "; CREATE TEMP TABLE " + copy +
                      " AS SELECT * FROM main." + s + " WHERE idx IN (" + names + ")"));
  }
  for (const std::string& name : dropped.names) TRY(db.exec_batch("DROP INDEX main.\"" + name + "\""));
  return dropped;
}

Result<void> create_indexes_again(LedgerDb& db, const DroppedIndexes& dropped) {
  for (const std::string& sql : dropped.sql) TRY(db.exec_batch(sql));
  bool restored = false;
  for (const std::string& s : dropped.statistics) {
    const std::string copy = statistics_copy(dropped.table, s);
    TRY(db.exec_batch("INSERT INTO main." + s + " SELECT * FROM temp." + copy));
    restored = restored || db.changes() > 0;
    TRY(db.exec_batch("DROP TABLE temp." + copy));
  }
  if (restored) TRY(db.exec_batch("ANALYZE sqlite_master"));
  return Ok();
}

Result<void> write_with_indexes_rebuilt(LedgerDb& db, std::string_view table,
                                        const std::function<Result<void>()>& write, std::string_view incoming) {
  assert(is_plain_identifier(table));
  return with_savepoint(db, "index_rebuild", [&]() -> Result<void> {
    ASSIGN_OR_RETURN(DroppedIndexes dropped, drop_indexes(db, table, incoming));
    TRY(write());
    return create_indexes_again(db, dropped);
  });
}

}  // namespace tessary::db
