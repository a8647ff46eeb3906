// The search across accounts.
#include "core/ledger/search.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <iterator>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/counted_memo.h"
#include "core/ledger/accounts.h"
#include "core/ledger/listed_lines.h"
#include "core/ledger/payee_days.h"
#include "core/ledger/search_paths.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

using namespace internal::search_paths;

namespace {

constexpr const char* kUncategorized =
    " AND EXISTS (SELECT 1 FROM postings u JOIN accounts ua ON ua.id = u.account_id "
    "WHERE u.transaction_id = t.id AND ua.name = 'Uncategorized' AND ua.kind IN ('income','expense'))";

// The status words test the posting and the transaction by their qualified names.
std::string search_status_clause(const std::optional<std::string>& status) {
  if (!status) return "";
  const std::string s(trim_text(*status));
  if (s == "uncategorized") return kUncategorized;
  if (s == "open") return " AND po.status = ''";
  if (s == "cleared") return " AND po.status = 'c'";
  if (s == "reconciled") return " AND po.status = 'R'";
  if (s == "unreconciled") return " AND po.status <> 'R'";
  if (s == "flagged") return " AND t.flagged = 1";
  return "";
}

std::optional<std::int64_t> absolute_amount(const std::string& text, std::uint32_t decimals) {
  auto amount = money::parse_amount(text, decimals, '.');
  if (!amount.ok() || *amount == INT64_MIN) return std::nullopt;
  return *amount < 0 ? -*amount : *amount;
}

}  // namespace

namespace internal::search_paths {

Result<SearchHit> read_hit(const db::Statement& st) {
  SearchHit hit;
  ASSIGN_OR_RETURN(hit.account_id, st.text(0));
  ASSIGN_OR_RETURN(hit.account_name, st.text(1));
  ASSIGN_OR_RETURN(hit.currency, st.text(2));
  ASSIGN_OR_RETURN(std::int64_t units, st.integer(3));
  hit.minor_units = static_cast<std::uint32_t>(units);
  RegisterRow& row = hit.row;
  ASSIGN_OR_RETURN(row.transaction_id, st.text(4));
  ASSIGN_OR_RETURN(row.posting_id, st.text(5));
  ASSIGN_OR_RETURN(row.date, internal::row_date(st, 6));
  ASSIGN_OR_RETURN(row.num, st.opt_text(7));
  ASSIGN_OR_RETURN(row.payee, st.opt_text(8));
  ASSIGN_OR_RETURN(row.memo, st.opt_text(9));
  ASSIGN_OR_RETURN(row.amount, st.integer(10));
  ASSIGN_OR_RETURN(std::string status, st.text(11));
  row.status = status_from_text(status);
  ASSIGN_OR_RETURN(row.flagged, st.flag(12));
  ASSIGN_OR_RETURN(row.security, st.opt_text(13));
  ASSIGN_OR_RETURN(row.symbol, st.opt_text(14));
  ASSIGN_OR_RETURN(row.action, st.opt_text(15));
  ASSIGN_OR_RETURN(row.quantity_e8, st.opt_integer(16));
  hit.action = row.action;
  hit.quantity_e8 = row.quantity_e8;
  return hit;
}

Result<void> label_hits(db::LedgerDb& db, std::vector<SearchHit>& hits) {
  std::vector<RegisterRow*> rows;
  rows.reserve(hits.size());
  for (SearchHit& hit : hits) rows.push_back(&hit.row);
  return fill_other_sides(db, rows);
}
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace internal::search_paths

namespace {

// ---- the candidate form ----
//
// The search condition tests every posting with correlated look-ups (its transaction, payee,
// security, the other postings' accounts), which costs several index searches per posting of the
// whole ledger. With a query text, search_all first gathers the rowids of every posting the text
// could match, set by set (payees, then their transactions through the payee index; transactions
// by memo or number; posting memos; amounts through the (account, status, amount) index;
// securities and account names when any can match), and runs the unchanged condition on those
// candidates only. Only the two memo tests read whole tables; no index can serve a contains-match.
constexpr const char* kMatchingSecurities =
    "SELECT id FROM securities WHERE name LIKE ?3 ESCAPE '\\' OR symbol LIKE ?3 ESCAPE '\\' "
    "OR REPLACE(name, ' ', '') LIKE REPLACE(?3, ' ', '') ESCAPE '\\'";

constexpr const char* kMatchingAccounts = "SELECT id FROM accounts WHERE name LIKE ?3 ESCAPE '\\'";

// Whether the set query `set_sql` (written with ?3) has a row for the pattern.
Result<bool> any_match(db::LedgerDb& db, const char* set_sql, const std::string& pattern) {
  std::string sql = std::string("SELECT EXISTS (") + set_sql + ")";
  for (std::size_t at = sql.find("?3"); at != std::string::npos; at = sql.find("?3", at))
    sql.replace(at, 2, "?1");
  ASSIGN_OR_RETURN(std::int64_t found, db.query_one(sql, db::read_int0, pattern));
  return found != 0;
}

// A superset of the postings that the text can match, as rowids, each part read through an
// index, except the memo and number tests (`scanned`): no index can serve a contains-match.
std::string candidates_through_indexes(const char* scanned) {
  return std::string(
             "SELECT p1.rowid FROM postings p1 WHERE p1.transaction_id IN (SELECT id FROM transactions "
             "WHERE payee_id IN (SELECT id FROM payees WHERE name LIKE ?3 ESCAPE '\\')) UNION ") +
         scanned +
         " UNION SELECT p4.rowid FROM postings p4 WHERE p4.account_id IN (SELECT a4.id FROM accounts a4 "
         "JOIN currencies c4 ON c4.code = a4.currency WHERE c4.minor_units IN (0, 2)) "
         "AND p4.status IN ('', 'c', 'R') AND p4.amount IN (?4, -?4, ?5, -?5)";
}

// The memo and number tests over the whole tables.
constexpr const char* kScannedInPlace =
    "SELECT p3.rowid FROM postings p3 WHERE p3.transaction_id IN (SELECT id FROM transactions "
    "NOT INDEXED WHERE memo LIKE ?3 ESCAPE '\\' OR num LIKE ?3 ESCAPE '\\') "
    "UNION SELECT p2.rowid FROM postings p2 NOT INDEXED WHERE p2.memo LIKE ?3 ESCAPE '\\'";

// The same tests over the connection's copy of the texts (below), read straight through: every
// text is tested, and the look-up by id would only add a step per text.
constexpr const char* kScannedInCopy =
    "SELECT p3.rowid FROM postings p3 WHERE p3.transaction_id IN (SELECT id FROM "
    "temp.search_transaction_texts NOT INDEXED WHERE memo LIKE ?3 ESCAPE '\\' OR num LIKE ?3 ESCAPE '\\') "
    "UNION SELECT p2.rowid FROM postings p2 WHERE p2.id IN (SELECT id FROM "
    "temp.search_posting_memos NOT INDEXED WHERE memo LIKE ?3 ESCAPE '\\')";

// The candidate rowids for a pattern, with the security and other-account parts only when some
// security or account name can match it.
Result<std::string> candidates_for(db::LedgerDb& db, const std::string& pattern, const char* scanned) {
  std::string candidates = candidates_through_indexes(scanned);
  ASSIGN_OR_RETURN(bool securities, any_match(db, kMatchingSecurities, pattern));
  if (securities) {
    candidates += std::string(" UNION SELECT p6.rowid FROM postings p6 WHERE p6.transaction_id IN "
                              "(SELECT transaction_id FROM postings WHERE security_id IN (") +
                  kMatchingSecurities + "))";
  }
  ASSIGN_OR_RETURN(bool accounts, any_match(db, kMatchingAccounts, pattern));
  if (accounts) {
    candidates += std::string(" UNION SELECT p7.rowid FROM postings p7 WHERE p7.transaction_id IN "
                              "(SELECT transaction_id FROM postings WHERE account_id IN (") +
                  kMatchingAccounts + "))";
  }
  return candidates;
}

// ---- the copy of the searchable texts ----
//
// The memo and number tests are the only parts of the search that read whole tables: the
// postings and transactions of decades, most of a second, for a few hundred thousand short texts.
// The connection keeps a copy of just those texts in two temporary tables (in memory, never in
// the file): posting memos by posting id, and transaction memos and numbers by transaction id.
//  1. Temporary triggers of the connection change the copy with every insert, delete and update
//     of a posting or transaction that the connection makes. The copy is therefore what the
//     connection sees, inside its own transactions too, and rolls back with them.
//  2. Another connection's commit is not seen by those triggers. The copy records PRAGMA
//     data_version and schema_version as of its filling, read in the same savepoint; when either
//     has moved, it is filled again before use (one pass over both tables, what every search cost
//     before).
//  3. The copy is filled only outside a caller's transaction, whose rollback would take the new
//     rows away again; such a search until then tests the tables in place.
//  4. The copy keeps the stored values as they are, so that LIKE treats them as it would in place.
//     Empty texts are kept too: no pattern matches them, but the list in number or memo order
//     sorts an empty text among the present ones.
//  5. Indexes of the copy on the texts (without regard to ASCII case, as the list compares them)
//     let the list in number or memo order walk the lines in that order and stop after its page.
//     They are made when the list is asked for one of those orders, not before, and a filling
//     drops them first: made in one pass over the filled copy they cost less than kept up row by
//     row, and a connection that only searches never pays for them.

constexpr const char* kCopyName = "tessary.ledger.search_texts";

struct TextsCopy {
  bool filled = false;               // the copy holds the texts as of the versions below
  bool ordered = false;              // the indexes of the texts (design note 5) exist
  std::int64_t data_version = -1;    // PRAGMA data_version when filled
  std::int64_t schema_version = -1;  // PRAGMA schema_version when filled
};

constexpr const char* kCopySetup =
    "CREATE TEMP TABLE IF NOT EXISTS search_posting_memos(id TEXT PRIMARY KEY, memo, date);"
    "CREATE TEMP TABLE IF NOT EXISTS search_transaction_texts(id TEXT PRIMARY KEY, memo, num, date);"
    "CREATE TEMP TRIGGER IF NOT EXISTS search_texts_posting_insert AFTER INSERT ON main.postings "
    "WHEN new.memo IS NOT NULL "
    "BEGIN INSERT OR REPLACE INTO search_posting_memos VALUES (new.id, new.memo, new.date); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS search_texts_posting_delete AFTER DELETE ON main.postings "
    "BEGIN DELETE FROM search_posting_memos WHERE id = old.id; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS search_texts_posting_update AFTER UPDATE OF id, memo, date ON main.postings "
    "BEGIN DELETE FROM search_posting_memos WHERE id = old.id; "
    "INSERT OR REPLACE INTO search_posting_memos SELECT new.id, new.memo, new.date WHERE new.memo IS NOT NULL; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS search_texts_transaction_insert AFTER INSERT ON main.transactions "
    "WHEN new.memo IS NOT NULL OR new.num IS NOT NULL "
    "BEGIN INSERT OR REPLACE INTO search_transaction_texts VALUES (new.id, new.memo, new.num, new.date); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS search_texts_transaction_delete AFTER DELETE ON main.transactions "
    "BEGIN DELETE FROM search_transaction_texts WHERE id = old.id; END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS search_texts_transaction_update AFTER UPDATE OF id, memo, num, date "
    "ON main.transactions BEGIN DELETE FROM search_transaction_texts WHERE id = old.id; "
    "INSERT OR REPLACE INTO search_transaction_texts SELECT new.id, new.memo, new.num, new.date "
    "WHERE new.memo IS NOT NULL OR new.num IS NOT NULL; END;";

constexpr const char* kCopyOrderIndexes =
    "CREATE INDEX IF NOT EXISTS temp.search_posting_memos_text ON search_posting_memos(memo COLLATE NOCASE, date DESC);"
    "CREATE INDEX IF NOT EXISTS temp.search_posting_memos_text_desc ON search_posting_memos(memo COLLATE NOCASE, date);"
    "CREATE INDEX IF NOT EXISTS temp.search_transaction_memos_text ON search_transaction_texts(memo COLLATE NOCASE, "
    "date DESC) WHERE memo IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS temp.search_transaction_memos_text_desc ON search_transaction_texts(memo COLLATE "
    "NOCASE, date) WHERE memo IS NOT NULL;"
    "CREATE INDEX IF NOT EXISTS temp.search_transaction_nums_text ON search_transaction_texts(num COLLATE NOCASE) "
    "WHERE num IS NOT NULL;";

constexpr const char* kCopyDropOrderIndexes =
    "DROP INDEX IF EXISTS temp.search_posting_memos_text; DROP INDEX IF EXISTS temp.search_posting_memos_text_desc;"
    "DROP INDEX IF EXISTS temp.search_transaction_memos_text;"
    "DROP INDEX IF EXISTS temp.search_transaction_memos_text_desc;"
    "DROP INDEX IF EXISTS temp.search_transaction_nums_text;";

constexpr const char* kCopyFill =
    "DELETE FROM temp.search_posting_memos; DELETE FROM temp.search_transaction_texts;"
    "INSERT OR REPLACE INTO temp.search_posting_memos SELECT id, memo, date FROM main.postings WHERE memo IS NOT NULL;"
    "INSERT OR REPLACE INTO temp.search_transaction_texts SELECT id, memo, num, date FROM main.transactions "
    "WHERE memo IS NOT NULL OR num IS NOT NULL;";

struct Versions {
  std::int64_t data_version = 0;
  std::int64_t schema_version = 0;
};

Result<Versions> read_versions(db::LedgerDb& db) {
  Versions v;
  ASSIGN_OR_RETURN(v.data_version, db.query_one("PRAGMA data_version", db::read_int0));
  ASSIGN_OR_RETURN(v.schema_version, db.query_one("PRAGMA schema_version", db::read_int0));
  return v;
}

TextsCopy* texts_copy(db::LedgerDb& db) {
  auto* copy = static_cast<TextsCopy*>(sqlite3_get_clientdata(db.raw(), kCopyName));
  if (copy) return copy;
  copy = new TextsCopy;
  if (sqlite3_set_clientdata(db.raw(), kCopyName, copy, [](void* c) { delete static_cast<TextsCopy*>(c); }) !=
      SQLITE_OK) {
    return nullptr;  // sqlite3_set_clientdata has freed it
  }
  return copy;
}

// Whether the copy holds what the connection sees now (design note 2). Db.
Result<bool> copy_is_current(db::LedgerDb& db, const TextsCopy& copy) {
  if (!copy.filled) return false;
  ASSIGN_OR_RETURN(Versions now, read_versions(db));
  return now.data_version == copy.data_version && now.schema_version == copy.schema_version;
}

}  // namespace

namespace internal::search_paths {

// Fills the copy when it is not current, in a savepoint of its own, so that nothing the caller
// does afterwards can roll the filling back; with `ordered`, also makes its indexes of the texts
// (design note 5). REQUIRES: no transaction is open (design note 3). Db.
Result<void> fill_copy_if_stale(db::LedgerDb& db, bool ordered) {
  assert(sqlite3_get_autocommit(db.raw()));
  TextsCopy* copy = texts_copy(db);
  if (!copy) return Ok();
  return db::with_savepoint(db, "search_texts", [&]() -> Result<void> {
    ASSIGN_OR_RETURN(bool current, copy_is_current(db, *copy));
    // The flags change only once everything worked: an error rolls the savepoint back whole.
    TextsCopy next = *copy;
    if (!current) {
      copy->filled = false;
      copy->ordered = false;
      ASSIGN_OR_RETURN(Versions read, read_versions(db));
      TRY(db.exec_batch(kCopySetup));
      TRY(db.exec_batch(kCopyDropOrderIndexes));
      TRY(db.exec_batch(kCopyFill));
      next = TextsCopy{true, false, read.data_version, read.schema_version};
    }
    if (ordered && !next.ordered) {
      TRY(db.exec_batch(kCopyOrderIndexes));
      next.ordered = true;
    }
    *copy = next;
    return Ok();
  });
}

// Whether the copy can answer in the read the connection is in now; with `ordered`, also
// through its indexes of the texts. Db.
Result<bool> copy_usable(db::LedgerDb& db, bool ordered) {
  TextsCopy* copy = texts_copy(db);
  if (!copy || (ordered && !copy->ordered)) return false;
  return copy_is_current(db, *copy);
}

}  // namespace internal::search_paths

std::string search_order_clause(const RegisterFilter& filter) {
  const std::string key = filter.sort.value_or("date");
  const bool desc = filter.desc.value_or(key == "date");
  const std::string d = desc ? "DESC" : "ASC";
  if (key == "num") return "t.num IS NULL, t.num COLLATE NOCASE " + d + ", po.date DESC";
  if (key == "memo")
    return "COALESCE(po.memo, t.memo) IS NULL, COALESCE(po.memo, t.memo) COLLATE NOCASE " + d +
           ", po.date DESC";
  if (key == "payee") return "py.name IS NULL, py.name COLLATE NOCASE " + d + ", po.date DESC";
  if (key == "status") return "po.status " + d + ", po.date DESC";
  if (key == "amount") return "po.amount " + d + ", po.date DESC";
  if (key == "account") return "a.name COLLATE NOCASE " + d + ", po.date DESC";
  return "po.date " + d + ", t.rowid " + d + ", po.seq " + d;
}

Result<SearchPage> search_all_reference(db::LedgerDb& db, const RegisterFilter& filter,
                                        std::int64_t limit, std::int64_t offset) {
  std::optional<std::string> from, to, pattern;
  std::optional<std::int64_t> two_decimals, no_decimals;
  if (filter.from) from = format_date(*filter.from);
  if (filter.to) to = format_date(*filter.to);
  if (auto q = internal::trimmed_query(filter)) {
    pattern = internal::contains_pattern(*q);
    two_decimals = absolute_amount(*q, 2);
    no_decimals = absolute_amount(*q, 0);
  }
  const std::string where = std::string(kSource) + kCondition + search_status_clause(filter.status);
  SearchPage page;
  ASSIGN_OR_RETURN(page.total, db.query_one("SELECT COUNT(*)" + where, db::read_int0, from, to,
                                            pattern, two_decimals, no_decimals));
  const std::string sql =
      "SELECT a.id, a.name, a.currency, c.minor_units, t.id, po.id, po.date, t.num, py.name, "
      "COALESCE(po.memo, t.memo), po.amount, po.status, t.flagged, s.name, s.symbol, t.action, "
      "(SELECT SUM(q.quantity_e8) FROM postings q WHERE q.transaction_id = po.transaction_id "
      "AND q.account_id = po.account_id AND q.quantity_e8 IS NOT NULL)" +
      where + " ORDER BY " + search_order_clause(filter) + " LIMIT ?6 OFFSET ?7";
  ASSIGN_OR_RETURN(page.hits, db.query_all(sql, read_hit, from, to, pattern, two_decimals,
                                           no_decimals, limit, offset));
  TRY(label_hits(db, page.hits));
  return page;
}

namespace {

// The page and the total for the postings of `source` under the search condition.
Result<SearchPage> answer_page(db::LedgerDb& db, const SearchParams& p, const std::string& source,
                               const RegisterFilter& filter, std::int64_t limit, std::int64_t offset) {
  const std::string condition = source + kCondition + search_status_clause(filter.status);
  // One pass gives the page and, through the window count, the total.
  const std::string sql = std::string(kHitColumns) + ", COUNT(*) OVER ()" + condition +
                          " ORDER BY " + search_order_clause(filter) + " LIMIT ?6 OFFSET ?7";
  SearchPage page;
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  st.bind_all(p.from, p.to, p.pattern, p.two_decimals, p.no_decimals, limit, offset);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(SearchHit hit, read_hit(st));
    ASSIGN_OR_RETURN(page.total, st.integer(17));
    page.hits.push_back(std::move(hit));
  }
  if (page.hits.empty() && offset > 0) {
    // A page beyond the last hit carries no count of its own.
    ASSIGN_OR_RETURN(page.total, db.query_one("SELECT COUNT(*)" + condition, db::read_int0, p.from,
                                              p.to, p.pattern, p.two_decimals, p.no_decimals));
  }
  TRY(label_hits(db, page.hits));
  return page;
}
}  // namespace

Result<SearchPage> search_all(db::LedgerDb& db, const RegisterFilter& filter, std::int64_t limit,
                              std::int64_t offset) {
  SearchParams p;
  if (filter.from) p.from = format_date(*filter.from);
  if (filter.to) p.to = format_date(*filter.to);
  const std::optional<std::string> q = internal::trimmed_query(filter);
  if (!q) {
    if (search_status_clause(filter.status).empty()) return listed_page(db, p, filter, limit, offset);
    return answer_page(db, p, kSource, filter, limit, offset);
  }
  p.pattern = internal::contains_pattern(*q);
  p.two_decimals = absolute_amount(*q, 2);
  p.no_decimals = absolute_amount(*q, 0);
  auto answer = [&](const char* scanned) -> Result<SearchPage> {
    // The search condition itself still runs on every candidate, so candidates only need to
    // include every match.
    ASSIGN_OR_RETURN(std::string candidates, candidates_for(db, *p.pattern, scanned));
    const std::string source = replace_all(kSource, " FROM postings po ",
                                           " FROM (SELECT * FROM postings WHERE rowid IN (" + candidates + ")) po ");
    return answer_page(db, p, source, filter, limit, offset);
  };
  if (!sqlite3_get_autocommit(db.raw())) {
    ASSIGN_OR_RETURN(bool usable, copy_usable(db));
    return answer(usable ? kScannedInCopy : kScannedInPlace);
  }
  TRY(fill_copy_if_stale(db));
  // The check of the copy and the search read one state of the ledger: another connection's
  // commit since the filling sends the search to the tables themselves.
  return db::with_read_savepoint(db, "search_all", [&]() -> Result<SearchPage> {
    ASSIGN_OR_RETURN(bool usable, copy_usable(db));
    return answer(usable ? kScannedInCopy : kScannedInPlace);
  });
}

Result<void> fill_search_texts(db::LedgerDb& db) {
  // Inside a caller's transaction the copy waits for the first search after it.
  if (!sqlite3_get_autocommit(db.raw())) return Ok();
  return fill_copy_if_stale(db);
}

}  // namespace tessary::ledger
