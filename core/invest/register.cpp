// The investment register: one row per transaction of an account, built by the database.
//
// Design notes.
//  1. Every query begins with the register relation: `tx` groups the account's postings by
//     transaction (cash, share value, net shares, security, price, combined status, the row's own
//     posting), `reg` adds the security's name and symbol and the running cash balance, a window
//     sum over every transaction of the account in (date, time of day, creation) order. Filters,
//     sorts and pages are applied after that window, so they never change a balance.
//  2. The filter clause and the sort clause are built from fixed fragments; user text reaches the
//     database only as bound values (?2..?5).
//  3. The sort list always ends in the creation order, so no two rows tie and the window
//     numbering of register_row_index gives exactly the page query's order.
//  4. Rows of a page get their other side and price from batched reads of their transactions'
//     postings, not one query per row; the relation works the price out for every row only when
//     the rows are sorted by it.
//  5. The page query carries the count of all rows the filter keeps (a window count), so one
//     evaluation of the relation gives the page and the total; a page past the end counts apart.
//  6. In date order under a filter of dates alone, the index on (account, date, transaction, ...)
//     answers the count, the days a page spans and the cash before them without reading a
//     posting; the relation is then evaluated over those days only, its balance starting from the
//     cash before them. The order within a day needs the transactions, so whole days are read.
//  7. Every other order reads the whole relation, so its sums come from the indexes alone (the
//     account-date index and the share-posting index) when neither the sort nor the filter looks
//     at the combined status; the status and the row's own posting, which need the posting rows,
//     are then read for the page's rows only.
#include "core/invest/register.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::invest {

namespace {

// The register relation over account ?1 (design note 1). The account's postings are summed per
// transaction first and only then joined to their transactions and payees, so that each
// transaction is looked up once and the grouping sorts narrow rows. A memo that ends in a time of
// day and " ET" carries the time of a broker fill; untimed rows of a day come first in date order.
constexpr const char* kRegister =
    "WITH tx AS (SELECT g.tid AS tid, g.date AS date, t.rowid AS created_at, "
    "(CASE WHEN t.memo GLOB '*[0-2][0-9]:[0-5][0-9]:[0-5][0-9] ET' THEN substr(t.memo, -11, 8) END) AS at_time, "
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
    "FROM postings po WHERE po.account_id = ?1{WINDOW} GROUP BY po.transaction_id)";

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
    "FROM postings INDEXED BY postings_security WHERE account_id = ?1 AND security_id IS NOT NULL) u "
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

// The register relation for a sort key: the price column is worked out in the database only
// when the rows are sorted by it. A windowed relation holds only the days from ?8 to ?9, and its
// running balance starts from ?10, the cash of every earlier day (design note 6).
std::string register_relation(std::string_view sort, bool windowed = false, bool lean = false) {
  std::string sql = kRegister;
  replace_mark(sql, "{GROUPED}", lean ? kGroupedLean : kGrouped);
  replace_mark(sql, "{PRICE}", sort == "price" ? kPrice : "NULL");
  replace_mark(sql, "{WINDOW}", windowed ? " AND po.date >= ?8 AND po.date <= ?9" : "");
  replace_mark(sql, "{BASE}", windowed ? "?10 + " : "");
  return sql;
}

// The account's transactions as the index holds them, one row per (date, transaction), under the
// filter's dates (?2, ?3) and an extra condition on the date.
std::string indexed_rows(std::string_view date_condition) {
  return "SELECT date, transaction_id FROM postings WHERE account_id = ?1 AND (?2 IS NULL OR date >= ?2) "
         "AND (?3 IS NULL OR date <= ?3)" + std::string(date_condition) + " GROUP BY date, transaction_id";
}

// The cash of every posting of the account dated before `day`, whatever the filter.
Result<std::int64_t> cash_before(db::LedgerDb& db, const std::string& account_id, const std::string& day) {
  return db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1 AND date < ?2 "
                      "AND quantity_e8 IS NULL",
                      db::read_int0, account_id, day);
}

// The page's columns; the count of every row the filter keeps rides along on each row, so that
// one evaluation of the relation gives both the page and the total.
constexpr const char* kPageColumns =
    "SELECT tid, pid, date, action, memo, payee, cash, share_value, qty, sec_name, price, status, "
    "cash_balance, share_postings, sec_symbol, contracts, flagged, shares_before, COUNT(*) OVER () FROM reg ";

// A posting of a category named "Uncategorized", in any account of the transaction.
constexpr const char* kUncategorized =
    " AND EXISTS (SELECT 1 FROM postings x JOIN accounts xa ON xa.id = x.account_id "
    "WHERE x.transaction_id = tid AND xa.name = 'Uncategorized' AND xa.kind IN ('income','expense'))";

std::string status_condition(const std::optional<std::string>& status) {
  if (!status) return "";
  const std::string word(ledger::trim_text(*status));
  if (word == "uncategorized") return kUncategorized;
  if (word == "flagged") return " AND flagged = 1";
  return ledger::status_filter_clause(word);
}

// Whether the filter keeps rows by their dates alone, so that the index answers for it.
bool dates_only(const InvestFilterClause& c, const InvestFilter& filter) {
  return !c.pattern && !c.amount && status_condition(filter.status).empty();
}

// A page row before its other side and action are settled.
struct RawRow {
  InvestRegisterRow row;
  std::optional<std::string> stored_action;  // NULL when the entry stored none
  std::int64_t qty = 0;                      // net shares, 0 included
  std::int64_t share_postings = 0;           // share postings of the transaction in the account
  std::optional<std::int64_t> contracts;     // largest absolute share posting
  std::int64_t total = 0;                    // rows the filter keeps, all pages together
};

// Only a combined status of exactly "c" or "R" is a mark; anything else reads as open.
ledger::ClearedStatus status_of(const std::string& s) {
  return s == "c" ? ledger::ClearedStatus::Cleared
         : s == "R" ? ledger::ClearedStatus::Reconciled
                    : ledger::ClearedStatus::None;
}

Result<RawRow> read_raw(const db::Statement& st) {
  RawRow raw;
  InvestRegisterRow& r = raw.row;
  ASSIGN_OR_RETURN(r.transaction_id, st.text(0));
  ASSIGN_OR_RETURN(r.posting_id, st.text(1));
  ASSIGN_OR_RETURN(r.date, ledger::internal::row_date(st, 2));
  ASSIGN_OR_RETURN(raw.stored_action, st.opt_text(3));
  ASSIGN_OR_RETURN(r.memo, st.opt_text(4));
  ASSIGN_OR_RETURN(r.payee, st.opt_text(5));
  ASSIGN_OR_RETURN(r.cash, st.integer(6));
  ASSIGN_OR_RETURN(r.share_value, st.integer(7));
  ASSIGN_OR_RETURN(raw.qty, st.integer(8));
  ASSIGN_OR_RETURN(r.security, st.opt_text(9));
  ASSIGN_OR_RETURN(r.price_e6, st.opt_integer(10));
  ASSIGN_OR_RETURN(std::optional<std::string> status, st.opt_text(11));
  r.status = status_of(status.value_or(""));
  ASSIGN_OR_RETURN(r.cash_balance, st.integer(12));
  ASSIGN_OR_RETURN(raw.share_postings, st.integer(13));
  ASSIGN_OR_RETURN(r.symbol, st.opt_text(14));
  ASSIGN_OR_RETURN(raw.contracts, st.opt_integer(15));
  ASSIGN_OR_RETURN(r.flagged, st.flag(16));
  ASSIGN_OR_RETURN(r.shares_before, st.opt_integer(17));
  ASSIGN_OR_RETURN(raw.total, st.integer(18));
  return raw;
}

bool is_category_or_equity(const std::string& kind) {
  return kind == "income" || kind == "expense" || kind == "equity";
}

// A row with shares: the one other account (by name) that is neither a category nor equity, the
// account the shares or their money came from or went to; none when there is none or several.
ledger::SplitKind share_row_other(const std::vector<ledger::internal::SidePosting>& postings,
                                  const std::string& account_id) {
  std::vector<std::string> names;
  for (const auto& p : postings) {
    if (p.account_id == account_id || is_category_or_equity(p.kind)) continue;
    if (std::find(names.begin(), names.end(), p.account_name) == names.end()) names.push_back(p.account_name);
  }
  if (names.size() == 1) return ledger::SplitKind::transfer(names.front());
  return ledger::SplitKind::none();
}

// Runs `head` + "(?, ?, ...)" + `tail` over `tids` a few hundred at a time, the ids bound after
// `leading` (bound to ?1 when given), and hands every row to `on_row`. Db, or on_row's error.
Result<void> each_row_of_transactions(db::LedgerDb& db, const std::string& head, const std::string& tail,
                                      const std::optional<std::string>& leading, const std::vector<std::string>& tids,
                                      const std::function<Result<void>(const db::Statement&)>& on_row) {
  // A few hundred ids a statement keeps well inside the database's limit on parameters.
  constexpr std::size_t kChunk = 500;
  const int first = leading ? 2 : 1;
  for (std::size_t from = 0; from < tids.size(); from += kChunk) {
    const std::size_t n = std::min(kChunk, tids.size() - from);
    std::string sql = head + "(";
    for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
    sql += ")" + tail;
    ASSIGN_OR_RETURN(db::Statement st, db.prepare(sql));
    if (leading) st.bind(1, *leading);
    for (std::size_t i = 0; i < n; ++i) st.bind(static_cast<int>(i) + first, tids[from + i]);
    while (true) {
      ASSIGN_OR_RETURN(bool row, st.step());
      if (!row) break;
      TRY(on_row(st));
    }
  }
  return Ok();
}

// The price of each transaction in `tids` (as kPrice gives it), one query for all of them.
Result<std::unordered_map<std::string, std::int64_t>> read_prices(db::LedgerDb& db,
                                                                   const std::vector<std::string>& tids) {
  std::unordered_map<std::string, std::int64_t> prices;
  TRY(each_row_of_transactions(
      db,
      "SELECT transaction_id, price_e6 FROM postings WHERE quantity_e8 IS NOT NULL AND price_e6 IS NOT NULL "
      "AND transaction_id IN ",
      " ORDER BY transaction_id, seq", std::nullopt, tids, [&](const db::Statement& st) -> Result<void> {
        ASSIGN_OR_RETURN(std::string tid, st.text(0));
        ASSIGN_OR_RETURN(std::int64_t price, st.integer(1));
        prices[tid] = price;  // rows come in seq order: the last one stays
        return Ok();
      }));
  return prices;
}

// Whether a relation without the combined status serves the sort and filter (kGroupedLean).
bool status_unused(std::string_view sort, const InvestFilter& filter) {
  if (sort == "status") return false;
  const std::string condition = status_condition(filter.status);
  return condition.empty() || condition == kUncategorized || condition == " AND flagged = 1";
}

// The combined status and own posting of each page row, for rows read from the lean relation:
// one grouped query for the page's transactions.
Result<void> read_marks(db::LedgerDb& db, const std::string& account_id, std::vector<RawRow>& raws) {
  struct Marks {
    std::string status, pid;
  };
  std::vector<std::string> tids;
  tids.reserve(raws.size());
  for (const RawRow& raw : raws) tids.push_back(raw.row.transaction_id);
  std::unordered_map<std::string, Marks> by_tid;
  TRY(each_row_of_transactions(
      db,
      "SELECT transaction_id, MIN(status), COALESCE(MIN(CASE WHEN quantity_e8 IS NULL THEN id END), MIN(id)) "
      "FROM postings WHERE account_id = ?1 AND transaction_id IN ",
      " GROUP BY transaction_id", account_id, tids, [&](const db::Statement& st) -> Result<void> {
        ASSIGN_OR_RETURN(std::string tid, st.text(0));
        Marks m;
        ASSIGN_OR_RETURN(m.status, st.text(1));
        ASSIGN_OR_RETURN(m.pid, st.text(2));
        by_tid.emplace(std::move(tid), std::move(m));
        return Ok();
      }));
  for (RawRow& raw : raws) {
    auto found = by_tid.find(raw.row.transaction_id);
    if (found == by_tid.end()) continue;  // every row has a posting in the account; kept as read otherwise
    raw.row.posting_id = found->second.pid;
    raw.row.status = status_of(found->second.status);
  }
  return Ok();
}

// Fills the other side, action and quantity of the page's rows (design note 4).
Result<std::vector<InvestRegisterRow>> assemble(db::LedgerDb& db, const std::string& account_id,
                                                std::vector<RawRow>& raws) {
  std::vector<std::string> tids;
  tids.reserve(raws.size());
  for (const RawRow& raw : raws) tids.push_back(raw.row.transaction_id);
  ASSIGN_OR_RETURN(ledger::internal::PostingsByTransaction postings, ledger::internal::read_postings_of(db, tids));
  ASSIGN_OR_RETURN(auto prices, read_prices(db, tids));
  ledger::OtherSideContext ctx;
  std::vector<InvestRegisterRow> rows;
  rows.reserve(raws.size());
  for (RawRow& raw : raws) {
    InvestRegisterRow& r = raw.row;
    const auto& own = postings[r.transaction_id];
    if (auto price = prices.find(r.transaction_id); price != prices.end()) r.price_e6 = price->second;
    if (raw.share_postings > 0) {
      r.other = share_row_other(own, account_id);
    } else {
      ASSIGN_OR_RETURN(r.other, ledger::internal::other_side_from(ctx, db, own, r.posting_id));
    }
    r.action = raw.stored_action ? *raw.stored_action
                                 : internal::derived_action(r.other, raw.qty, r.cash, r.share_value);
    if (raw.qty != 0) {
      r.quantity_e8 = raw.qty;
    } else if (raw.stored_action && *raw.stored_action == "FutTrade" && raw.contracts && *raw.contracts != 0) {
      // A futures round trip's share postings cancel; the row shows how many contracts it moved.
      r.quantity_e8 = *raw.contracts;
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

namespace internal {

std::string derived_action(const ledger::SplitKind& other, std::int64_t qty, std::int64_t cash,
                           std::int64_t share_value) {
  if (qty == 0) {
    if (other.tag == ledger::SplitKind::Tag::Category) return cash >= 0 ? "MiscInc" : "MiscExp";
    if (cash > 0) return "XIn";
    if (cash < 0) return "XOut";
    return "";
  }
  if (qty > 0) {
    if (cash == 0) return share_value > 0 ? "ReinvDiv" : "ShrsIn";
    if (cash < 0) return "Buy";
    return "";  // shares in and cash in: no single action reads so
  }
  if (cash == 0) return "ShrsOut";
  if (cash > 0) return "Sell";
  return "";  // shares out and cash out
}

}  // namespace internal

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

namespace {

// A page in date order under a filter of dates alone (design note 6).
Result<InvestRegisterPage> date_page(db::LedgerDb& db, const std::string& account_id, bool desc, std::int64_t limit,
                                     std::int64_t offset, const InvestFilterClause& c) {
  InvestRegisterPage page;
  ASSIGN_OR_RETURN(page.total, db.query_one("SELECT COUNT(*) FROM (" + indexed_rows("") + ")", db::read_int0,
                                            account_id, c.from, c.to));
  // As the database reads LIMIT and OFFSET: a negative limit has no end, a negative offset is 0.
  offset = std::max<std::int64_t>(offset, 0);
  if (limit < 0) limit = page.total;
  if (limit == 0 || offset >= page.total) return page;
  // The days of the page's first and last rows; the date leads the order, so any order within a
  // day puts the same days at the same places.
  const std::string d = desc ? " DESC" : " ASC";
  struct Span {
    std::string first, last;
  };
  ASSIGN_OR_RETURN(Span span,
                   db.query_one("SELECT MIN(date), MAX(date) FROM (" + indexed_rows("") + " ORDER BY date" + d +
                                    ", transaction_id" + d + " LIMIT ?4 OFFSET ?5)",
                                [](const db::Statement& st) -> Result<Span> {
                                  Span s;
                                  ASSIGN_OR_RETURN(s.first, st.text(0));
                                  ASSIGN_OR_RETURN(s.last, st.text(1));
                                  return s;
                                },
                                account_id, c.from, c.to, limit, offset));
  const std::string& lo = span.first;
  const std::string& hi = span.last;
  // Rows the filter keeps on days ahead of the window.
  ASSIGN_OR_RETURN(std::int64_t ahead,
                   db.query_one("SELECT COUNT(*) FROM (" + indexed_rows(desc ? " AND date > ?4" : " AND date < ?4") +
                                    ")",
                                db::read_int0, account_id, c.from, c.to, desc ? hi : lo));
  ASSIGN_OR_RETURN(std::int64_t base, cash_before(db, account_id, lo));
  const std::string sql = register_relation("date", true) + kPageColumns + c.where + " ORDER BY " +
                          register_sort_clause("date", desc) + " LIMIT ?6 OFFSET ?7";
  ASSIGN_OR_RETURN(std::vector<RawRow> raws, db.query_all(sql, read_raw, account_id, c.from, c.to, c.pattern,
                                                          c.amount, limit, offset - ahead, lo, hi, base));
  ASSIGN_OR_RETURN(page.rows, assemble(db, account_id, raws));
  return page;
}

}  // namespace

Result<InvestRegisterPage> register_page(db::LedgerDb& db, const std::string& account_id,
                                         const std::string& sort, bool desc, std::int64_t limit,
                                         std::int64_t offset, const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  if (register_sort_clause(sort, desc) == register_sort_clause("date", desc) && dates_only(c, filter))
    return date_page(db, account_id, desc, limit, offset, c);
  const bool lean = status_unused(sort, filter);
  const std::string relation = register_relation(sort, false, lean);
  InvestRegisterPage page;
  const std::string sql = relation + kPageColumns + c.where + " ORDER BY " + register_sort_clause(sort, desc) +
                          " LIMIT ?6 OFFSET ?7";
  ASSIGN_OR_RETURN(std::vector<RawRow> raws,
                   db.query_all(sql, read_raw, account_id, c.from, c.to, c.pattern, c.amount, limit, offset));
  if (lean) TRY(read_marks(db, account_id, raws));
  if (!raws.empty()) {
    page.total = raws.front().total;
  } else if (offset > 0 || limit <= 0) {
    // A page beyond the end carries no count: ask for it on its own.
    ASSIGN_OR_RETURN(page.total, db.query_one(relation + " SELECT COUNT(*) FROM reg " + c.where, db::read_int0,
                                              account_id, c.from, c.to, c.pattern, c.amount));
  }
  ASSIGN_OR_RETURN(page.rows, assemble(db, account_id, raws));
  return page;
}

Result<std::optional<std::int64_t>> register_row_index(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& transaction_id, const std::string& sort,
                                                       bool desc, const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  if (register_sort_clause(sort, desc) == register_sort_clause("date", desc) && dates_only(c, filter)) {
    // Rows of earlier places sit on days ahead of the transaction's, counted in the index, or on
    // its own day, placed by the relation over that day alone (design note 6).
    ASSIGN_OR_RETURN(auto days, db.query_all("SELECT date FROM postings WHERE account_id = ?1 AND transaction_id = ?2 "
                                             "LIMIT 1",
                                             db::read_text0, account_id, transaction_id));
    if (days.empty()) return std::optional<std::int64_t>();
    const std::string& day = days.front();
    ASSIGN_OR_RETURN(std::int64_t ahead,
                     db.query_one("SELECT COUNT(*) FROM (" + indexed_rows(desc ? " AND date > ?4" : " AND date < ?4") +
                                      ")",
                                  db::read_int0, account_id, c.from, c.to, day));
    const std::string sql = register_relation("date", true) + " SELECT rn FROM (SELECT tid, ROW_NUMBER() OVER (ORDER BY " +
                            register_sort_clause("date", desc) + ") - 1 AS rn FROM reg " + c.where + ") WHERE tid = ?6";
    ASSIGN_OR_RETURN(auto rows, db.query_all(sql, db::read_int0, account_id, c.from, c.to, c.pattern, c.amount,
                                             transaction_id, std::nullopt, day, day, std::int64_t{0}));
    if (rows.empty()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(ahead + rows.front());
  }
  const std::string sql = register_relation(sort, false, status_unused(sort, filter)) +
                          " SELECT rn FROM (SELECT tid, ROW_NUMBER() OVER (ORDER BY " +
                          register_sort_clause(sort, desc) + ") - 1 AS rn FROM reg " + c.where + ") WHERE tid = ?6";
  ASSIGN_OR_RETURN(auto rows, db.query_all(sql, db::read_int0, account_id, c.from, c.to, c.pattern, c.amount,
                                           transaction_id));
  if (rows.empty()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(rows.front());
}

Result<std::optional<std::int64_t>> transaction_row_index(db::LedgerDb& db, const std::string& account_id,
                                                          const std::string& transaction_id) {
  struct Place {
    std::string date;
    std::int64_t created_at = 0;
  };
  ASSIGN_OR_RETURN(auto places,
                   db.query_all("SELECT po.date, t.rowid FROM postings po JOIN transactions t ON t.id = po.transaction_id "
                                "WHERE po.account_id = ?1 AND po.transaction_id = ?2 LIMIT 1",
                                [](const db::Statement& st) -> Result<Place> {
                                  Place p;
                                  ASSIGN_OR_RETURN(p.date, st.text(0));
                                  ASSIGN_OR_RETURN(p.created_at, st.integer(1));
                                  return p;
                                },
                                account_id, transaction_id));
  if (places.empty()) return std::optional<std::int64_t>();
  // Newer transactions on later days come from the index alone; only the transaction's own day
  // reads the transactions to compare their creation.
  ASSIGN_OR_RETURN(std::int64_t later,
                   db.query_one("SELECT COUNT(*) FROM (SELECT 1 FROM postings WHERE account_id = ?1 AND date > ?2 "
                                "GROUP BY date, transaction_id)",
                                db::read_int0, account_id, places.front().date));
  ASSIGN_OR_RETURN(std::int64_t same_day,
                   db.query_one("SELECT COUNT(DISTINCT po.transaction_id) FROM postings po "
                                "JOIN transactions t ON t.id = po.transaction_id "
                                "WHERE po.account_id = ?1 AND po.date = ?2 AND t.rowid > ?3",
                                db::read_int0, account_id, places.front().date, places.front().created_at));
  return std::optional<std::int64_t>(later + same_day);
}

}  // namespace tessary::invest
