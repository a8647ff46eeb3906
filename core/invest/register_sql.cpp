// The investment register's SQL; see invest/register_sql.h.
#include "core/invest/register_sql.h"

#include <climits>

#include "core/ledger/accounts.h"
#include "core/ledger/fill_time.h"
#include "core/money/amounts.h"

namespace tessary::invest {

namespace {

// The register relation over account ?1 (design note 1). The account's postings are summed per
// transaction first and only then joined to their transactions and payees, so that each
// transaction is looked up once and the grouping sorts narrow rows. A memo that ends in a time of
// day and " ET" carries the time of a broker fill; untimed rows of a day come first in date order.
constexpr const char* kRegister =
    "WITH tx AS (SELECT g.tid AS tid, g.date AS date, t.rowid AS created_at, "
    "{FILL_TIME} AS at_time, "
    "t.action AS action, t.memo AS memo, py.name AS payee, g.cash AS cash, g.share_value AS share_value, "
    "g.qty AS qty, g.sec AS sec, {PRICE} AS price, g.contracts AS contracts, g.status AS status, "
    "t.flagged AS flagged, g.pid AS pid, g.share_postings AS share_postings "
    "FROM {GROUPED} g "
    "JOIN transactions t ON t.id = g.tid "
    "LEFT JOIN payees py ON py.id = t.payee_id), "
    "reg AS (SELECT tx.*, s.name AS sec_name, s.symbol AS sec_symbol, "
    "{BASE}SUM(tx.cash) OVER (ORDER BY tx.date, tx.at_time, tx.created_at ROWS UNBOUNDED PRECEDING) AS cash_balance, "
    "CASE WHEN tx.action = 'StkSplit' THEN (SELECT COALESCE(SUM(q.quantity_e8), 0) FROM postings q "
    "WHERE q.account_id = ?1 AND q.security_id = tx.sec AND q.date < tx.date) END AS shares_before "
    "FROM tx LEFT JOIN securities s ON s.id = tx.sec) ";

// The account's postings summed per transaction, each looked at in its row.
constexpr const char* kGrouped =
    "(SELECT po.transaction_id AS tid, po.date AS date, "
    "SUM(CASE WHEN po.quantity_e8 IS NULL THEN po.amount ELSE 0 END) AS cash, "
    "SUM(CASE WHEN po.quantity_e8 IS NOT NULL THEN po.amount ELSE 0 END) AS share_value, "
    "SUM(COALESCE(po.quantity_e8, 0)) AS qty, "
    "MAX(po.security_id) AS sec, "
    "MAX(ABS(po.quantity_e8)) AS contracts, "
    "MIN(po.status) AS status, "
    "COALESCE(MIN(CASE WHEN po.quantity_e8 IS NULL THEN po.id END), MIN(po.id)) AS pid, "
    "SUM(CASE WHEN po.quantity_e8 IS NOT NULL THEN 1 ELSE 0 END) AS share_postings "
    "FROM {POSTINGS} WHERE po.account_id = ?1{WINDOW} GROUP BY po.transaction_id)";

// The same sums from two indexes alone, without visiting a posting's row: the amounts and shares
// from the account-date index, the security from the share-posting index (part 1 adds nothing
// else). The combined status and the row's own posting need the rows, so they are left out here
// (status NULL, pid empty) and read for the page's rows only (read_marks); a relation that sorts
// or filters by status cannot use it.
constexpr const char* kGroupedLean =
    "(SELECT u.tid AS tid, MAX(u.date) AS date, "
    "SUM(CASE WHEN u.part = 0 AND u.qty IS NULL THEN u.amount ELSE 0 END) AS cash, "
    "SUM(CASE WHEN u.part = 0 AND u.qty IS NOT NULL THEN u.amount ELSE 0 END) AS share_value, "
    "SUM(CASE WHEN u.part = 0 THEN COALESCE(u.qty, 0) ELSE 0 END) AS qty, "
    "MAX(u.sec) AS sec, "
    "MAX(CASE WHEN u.part = 0 THEN ABS(u.qty) END) AS contracts, "
    "NULL AS status, '' AS pid, "
    "SUM(CASE WHEN u.part = 0 AND u.qty IS NOT NULL THEN 1 ELSE 0 END) AS share_postings "
    "FROM (SELECT 0 AS part, transaction_id AS tid, date, amount, quantity_e8 AS qty, NULL AS sec "
    "FROM postings INDEXED BY postings_account_date_cash WHERE account_id = ?1 "
    "UNION ALL SELECT 1, transaction_id, date, 0, NULL, security_id "
    "FROM postings INDEXED BY postings_security_value WHERE account_id = ?1 AND security_id IS NOT NULL) u "
    "GROUP BY u.tid)";

// The price of a transaction: that of its highest-seq posting, in any account, with both a
// quantity and a price. Only the price sort needs it for every row; other pages read it for their
// own rows afterwards (read_prices).
constexpr const char* kPrice =
    "(SELECT x.price_e6 FROM postings x WHERE x.transaction_id = g.tid "
    "AND x.quantity_e8 IS NOT NULL AND x.price_e6 IS NOT NULL ORDER BY x.seq DESC LIMIT 1)";

void replace_mark(std::string& sql, std::string_view mark, std::string_view with) {
  const std::size_t at = sql.find(mark);
  if (at != std::string::npos) sql.replace(at, mark.size(), with);
}

// A posting of a category named "Uncategorized", in any account of the transaction.
constexpr const char* kUncategorized =
    " AND EXISTS (SELECT 1 FROM postings x JOIN accounts xa ON xa.id = x.account_id "
    "WHERE x.transaction_id = tid AND xa.name = 'Uncategorized' AND xa.kind IN ('income','expense'))";

}  // namespace

namespace internal {

std::string register_relation(std::string_view sort, Scope scope, bool lean) {
  std::string sql = kRegister;
  replace_mark(sql, "{FILL_TIME}", ledger::fill_time_sql("t.memo"));
  replace_mark(sql, "{GROUPED}", lean ? kGroupedLean : kGrouped);
  replace_mark(sql, "{PRICE}", sort == "price" ? kPrice : "NULL");
  // The noted transactions are looked up by rowid, then their postings.
  replace_mark(sql, "{POSTINGS}",
               scope == Scope::Noted ? "transactions nt CROSS JOIN postings po INDEXED BY postings_transaction "
                                       "ON po.transaction_id = nt.id"
                                     : "postings po");
  replace_mark(sql, "{WINDOW}", scope == Scope::Window ? " AND po.date >= ?8 AND po.date <= ?9"
                                : scope == Scope::Noted ? " AND nt.rowid IN (SELECT value FROM json_each(?2))"
                                                        : "");
  replace_mark(sql, "{BASE}", scope == Scope::Window ? "?10 + " : "");
  return sql;
}

std::string status_condition(const std::optional<std::string>& status) {
  if (!status) return "";
  const std::string word(ledger::trim_text(*status));
  if (word == "uncategorized") return kUncategorized;
  if (word == "flagged") return " AND flagged = 1";
  return ledger::status_filter_clause(word);
}

bool dates_only(const InvestFilterClause& c, const InvestFilter& filter) {
  return !c.pattern && !c.amount && status_condition(filter.status).empty();
}

bool status_unused(std::string_view sort, const InvestFilter& filter) {
  if (sort == "status") return false;
  const std::string condition = status_condition(filter.status);
  return condition.empty() || condition == kUncategorized || condition == " AND flagged = 1";
}

}  // namespace internal

using internal::status_condition;

Result<InvestFilterClause> register_filter_clause(db::LedgerDb& db, const std::string& account_id,
                                                  const InvestFilter& filter) {
  InvestFilterClause c;
  if (filter.from) c.from = ledger::format_date(*filter.from);
  if (filter.to) c.to = ledger::format_date(*filter.to);
  if (filter.query) {
    const std::string text(ledger::trim_text(*filter.query));
    if (!text.empty()) {
      c.pattern = ledger::internal::contains_pattern(text);
      ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, account_id));
      ASSIGN_OR_RETURN(std::uint32_t units, ledger::currency_minor_units(db, account.currency));
      if (auto amount = money::parse_amount(text, units, '.'); amount.ok()) {
        // A typed amount finds rows of either sign. The most negative amount has no absolute
        // value in 64 bits and matches no stored row anyway.
        if (*amount != INT64_MIN) c.amount = *amount < 0 ? -*amount : *amount;
      }
    }
  }
  c.where =
      "WHERE (?2 IS NULL OR date >= ?2) AND (?3 IS NULL OR date <= ?3) AND (?4 IS NULL "
      "OR sec_name LIKE ?4 ESCAPE '\\' OR sec_symbol LIKE ?4 ESCAPE '\\' OR payee LIKE ?4 ESCAPE '\\' "
      "OR memo LIKE ?4 ESCAPE '\\' OR action LIKE ?4 ESCAPE '\\' "
      "OR (?5 IS NOT NULL AND (ABS(cash) = ?5 OR ABS(share_value) = ?5)))" +
      status_condition(filter.status);
  return c;
}

std::string register_sort_clause(std::string_view sort, bool desc) {
  const std::string d = desc ? " DESC" : " ASC";
  // Every key but the date ends in the same tie-break, newest first whatever the direction.
  const std::string tie = ", date DESC, at_time DESC, created_at DESC";
  auto text_key = [&](const char* col) {
    return std::string(col) + " IS NULL, " + col + " COLLATE NOCASE" + d + tie;
  };
  if (sort == "action") return text_key("action");
  if (sort == "security") return text_key("sec_name");
  if (sort == "symbol") return text_key("sec_symbol");
  if (sort == "payee") return text_key("payee");
  if (sort == "memo") return text_key("memo");
  if (sort == "price") return "price IS NULL, price" + d + tie;
  if (sort == "quantity") return "qty" + d + tie;
  if (sort == "cash") return "cash" + d + tie;
  if (sort == "cash_balance") return "cash_balance" + d + tie;
  if (sort == "status") return "status" + d + tie;
  return "date" + d + ", at_time" + d + ", created_at" + d;
}

}  // namespace tessary::invest
