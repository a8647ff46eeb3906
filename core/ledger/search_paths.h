// The pieces the files of the search share (search.cpp: the search with a text and the copy of
// the texts; search_listed.cpp: the list without a text; search_listed_days.cpp: its day counts).
// Not for other callers: ledger/search.h is the search's interface.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/db/counted_memo.h"
#include "core/ledger/listed_lines.h"
#include "core/ledger/search.h"

namespace tessary::ledger::internal::search_paths {

// The hit's security: its own, else the first one its transaction names.
inline constexpr const char* kSource =
    " FROM postings po JOIN transactions t ON t.id = po.transaction_id "
    "JOIN accounts a ON a.id = po.account_id JOIN currencies c ON c.code = a.currency "
    "LEFT JOIN payees py ON py.id = t.payee_id "
    "LEFT JOIN securities s ON s.id = COALESCE(po.security_id, (SELECT f.security_id FROM "
    "postings f WHERE f.transaction_id = po.transaction_id AND f.security_id IS NOT NULL "
    "ORDER BY f.seq LIMIT 1)) ";

inline constexpr const char* kCondition =
    "WHERE " TESSARY_REAL_ACCOUNT_LINE
    // A share leg is listed only when no cash leg of its transaction lies in the same account.
    "AND ((po.quantity_e8 IS NULL OR po.quantity_e8 = 0) OR NOT EXISTS (SELECT 1 FROM postings cl "
    "WHERE cl.transaction_id = po.transaction_id AND cl.account_id = po.account_id "
    "AND (cl.quantity_e8 IS NULL OR cl.quantity_e8 = 0))) "
    "AND (?3 IS NULL OR py.name LIKE ?3 ESCAPE '\\' OR COALESCE(po.memo, t.memo) LIKE ?3 ESCAPE '\\' "
    "OR t.num LIKE ?3 ESCAPE '\\' OR s.name LIKE ?3 ESCAPE '\\' OR s.symbol LIKE ?3 ESCAPE '\\' "
    "OR REPLACE(s.name, ' ', '') LIKE REPLACE(?3, ' ', '') ESCAPE '\\' "
    "OR (?4 IS NOT NULL AND c.minor_units = 2 AND ABS(po.amount) = ?4) "
    "OR (?5 IS NOT NULL AND c.minor_units = 0 AND ABS(po.amount) = ?5) "
    "OR EXISTS (SELECT 1 FROM postings o JOIN accounts oa ON oa.id = o.account_id "
    "WHERE o.transaction_id = t.id AND o.id <> po.id AND oa.name LIKE ?3 ESCAPE '\\'))";

inline constexpr const char* kHitColumns =
    "SELECT a.id, a.name, a.currency, c.minor_units, t.id, po.id, po.date, t.num, py.name, "
    "COALESCE(po.memo, t.memo), po.amount, po.status, t.flagged, s.name, s.symbol, t.action, "
    "(SELECT SUM(q.quantity_e8) FROM postings q WHERE q.transaction_id = po.transaction_id "
    "AND q.account_id = po.account_id AND q.quantity_e8 IS NOT NULL)";

// The parameters ?1..?5 of the search statements.
struct SearchParams {
  std::optional<std::string> from, to, pattern;        // ?1, ?2, ?3
  std::optional<std::int64_t> two_decimals, no_decimals;  // ?4, ?5
};

// Listed lines of one day.
struct DayCount {
  std::string day;         // "YYYY-MM-DD" as stored
  std::int64_t lines = 0;  // listed lines on it, more than 0
};

struct ListedDays {
  bool filled = false;                                      // the counts below are complete
  std::map<std::string, std::vector<DayCount>> by_account;  // account id to its days, ascending
  std::vector<DayCount> by_day;                             // every account's lines, ascending
};

// The day counts' memo, with its triggers (search_listed_days.cpp).
const db::ChangeCounter& listed_counter();

// Whether `day` lies in the filter's dates.
inline bool in_window(const SearchParams& p, const std::string& day) {
  return (!p.from || day >= *p.from) && (!p.to || day <= *p.to);
}

// The lines of `days` in the filter's dates.
std::int64_t lines_in(const std::vector<DayCount>& days, const SearchParams& p);

// The day counts for the read the connection is in now: the kept ones, brought up to date when
// `keep` (the list's own read, outside a caller's transaction), or `scratch` counted for this
// read only. Db.
Result<const ListedDays*> listed_days(db::LedgerDb& db, bool keep, ListedDays& scratch);

// A hit from the columns of kHitColumns. Date for a stored date that does not read; Db.
Result<SearchHit> read_hit(const db::Statement& st);

// Sets the other side of every hit. Errors as fill_other_sides.
Result<void> label_hits(db::LedgerDb& db, std::vector<SearchHit>& hits);

// `text` with every `from` replaced by `to`.
std::string replace_all(std::string text, const std::string& from, const std::string& to);

// Fills the connection's copy of the texts when it is not current; with `ordered`, also makes its
// indexes of the texts. REQUIRES: no transaction is open. Db.
Result<void> fill_copy_if_stale(db::LedgerDb& db, bool ordered = false);

// Whether the copy of the texts can answer in the read the connection is in now; with `ordered`,
// also through its indexes of the texts. Db.
Result<bool> copy_usable(db::LedgerDb& db, bool ordered = false);

// The page of the list without a text (search_listed.cpp). Errors as search_all.
Result<SearchPage> listed_page(db::LedgerDb& db, const SearchParams& p, const RegisterFilter& filter,
                               std::int64_t limit, std::int64_t offset);

}  // namespace tessary::ledger::internal::search_paths
