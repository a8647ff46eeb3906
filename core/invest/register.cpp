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
//  6. In date order under a filter of dates alone, the account's days (read once from the index
//     on (account, date, transaction, ...) and kept on the connection) answer the count, the days
//     a page spans and the cash before them without reading a posting; the relation is then
//     evaluated over those days only, its balance starting from the cash before them. The order
//     within a day needs the transactions, so whole days are read.
//  7. Every other order reads the whole relation, so its sums come from the indexes alone (the
//     account-date index and the share-posting index) when neither the sort nor the filter looks
//     at the combined status; the status and the row's own posting, which need the posting rows,
//     are then read for the page's rows only.
//  8. The connection keeps every row of the account it last read in full (invest/register_memo.h),
//     with its price, combined status and whether it has an "Uncategorized" posting, so that
//     sorting and searching again reads only the page's rows, in every order and under every
//     filter; they order and match as the database would (NOCASE, LIKE with '\\'), and a write
//     reads again only the rows of the transactions it touched. In date order under dates alone
//     they are used when kept, never read for it: note 6 answers that quickly anyway.
//  9. A reader that already holds the account's transactions whole (the whole-ledger QIF export)
//     gets their rows from register_lines_of without reading again: it sums the postings in hand
//     as kGrouped and kPrice do, orders them as the running balance (the memo's fill time found as
//     the SQL finds it), and settles the other side and action with the code assemble uses.
#include "core/invest/register.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "core/invest/register_memo.h"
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

// Which transactions of the account a relation holds: all, the days from ?8 to ?9 with the
// running balance starting from ?10, the cash of every earlier day (design note 6), or those whose
// rowids the JSON array ?2 lists (the kept rows' patches, whose balances are not read).
enum class Scope { All, Window, Noted };

// The register relation for a sort key: the price column is worked out in the database only
// when the rows are sorted by it.
std::string register_relation(std::string_view sort, Scope scope = Scope::All, bool lean = false) {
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

// The other side a row shows: for a row with share postings the account its shares or their money
// came from or went to, else the ledger register's label of the row's own posting. Errors of
// ledger::internal::other_side_from.
Result<ledger::SplitKind> row_other_side(ledger::OtherSideContext& ctx, db::LedgerDb& db,
                                         const std::vector<ledger::internal::SidePosting>& postings,
                                         const std::string& account_id, std::int64_t share_postings,
                                         const std::string& posting_id) {
  if (share_postings > 0) return share_row_other(postings, account_id);
  return ledger::internal::other_side_from(ctx, db, postings, posting_id);
}

// The action a row shows: the stored word, even an empty one, else the one derived.
std::string row_action(const std::optional<std::string>& stored, const ledger::SplitKind& other, std::int64_t qty,
                       std::int64_t cash, std::int64_t share_value) {
  return stored ? *stored : internal::derived_action(other, qty, cash, share_value);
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
    ASSIGN_OR_RETURN(r.other, row_other_side(ctx, db, own, account_id, raw.share_postings, r.posting_id));
    r.action = row_action(raw.stored_action, r.other, raw.qty, r.cash, r.share_value);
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

namespace {

// The relation's at_time of a memo: the time of a broker fill, else none.
std::optional<std::string_view> fill_time(const std::optional<std::string>& memo) {
  return memo ? ledger::fill_time_of(*memo) : std::nullopt;
}

// A held transaction's postings in the account summed as kGrouped sums them, with the price kPrice
// gives it.
struct HeldSums {
  std::int64_t cash = 0;
  std::int64_t share_value = 0;
  std::int64_t qty = 0;
  std::int64_t share_postings = 0;
  const ledger::PostingDetail* security = nullptr;  // the posting with the greatest security id
  const std::string* pid = nullptr;                 // the smallest posting id: the row's own posting
                                                    //   where it counts (no share postings)
  std::optional<std::int64_t> price_e6;             // of the last priced share posting, any account
};

HeldSums sums_of(const ledger::TransactionDetail& txn, const std::string& account_id) {
  HeldSums s;
  for (const ledger::PostingDetail& p : txn.postings) {
    if (p.quantity_e8 && p.price_e6) s.price_e6 = p.price_e6;
    if (p.account_id != account_id) continue;
    if (p.quantity_e8) {
      s.share_value += p.amount;
      s.qty += *p.quantity_e8;
      ++s.share_postings;
    } else {
      s.cash += p.amount;
    }
    if (!s.pid || p.id < *s.pid) s.pid = &p.id;
    if (p.security_id && (!s.security || *p.security_id > *s.security->security_id)) s.security = &p;
  }
  return s;
}

// The postings of a held transaction as the batched reader gives them.
std::vector<ledger::internal::SidePosting> side_postings_of(const ledger::TransactionDetail& txn) {
  std::vector<ledger::internal::SidePosting> out;
  out.reserve(txn.postings.size());
  for (const ledger::PostingDetail& p : txn.postings) {
    out.push_back(ledger::internal::SidePosting{p.id, p.account_id, p.account_name,
                                                std::string(ledger::account_kind_name(p.account_kind)),
                                                p.security_id, p.quantity_e8});
  }
  return out;
}

}  // namespace

Result<std::vector<RegisterLine>> register_lines_of(db::LedgerDb& db, const std::string& account_id,
                                                    std::vector<HeldTransaction> transactions) {
  struct Placed {
    HeldTransaction held;
    std::optional<std::string_view> at_time;
  };
  std::vector<Placed> placed;
  placed.reserve(transactions.size());
  for (const HeldTransaction& h : transactions) placed.push_back(Placed{h, fill_time(h.transaction->memo)});
  // The running balance's order: date, time of day (untimed first), creation.
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    const Date& x = a.held.transaction->date;
    const Date& y = b.held.transaction->date;
    if (x != y) return x < y;
    if (a.at_time != b.at_time) return a.at_time < b.at_time;
    return a.held.created_at < b.held.created_at;
  });
  ledger::OtherSideContext ctx;
  std::vector<RegisterLine> lines;
  lines.reserve(placed.size());
  for (const Placed& p : placed) {
    const ledger::TransactionDetail& txn = *p.held.transaction;
    const HeldSums s = sums_of(txn, account_id);
    RegisterLine line{&txn, {}, std::nullopt, s.price_e6};
    if (s.security) line.security = s.security->security_name;
    // As assemble: the other side of a row without shares is worked out, and can fail, whether or
    // not the action needs it.
    ledger::SplitKind other;
    if (s.share_postings == 0 || !txn.action) {
      ASSIGN_OR_RETURN(other, row_other_side(ctx, db, side_postings_of(txn), account_id, s.share_postings,
                                             s.pid ? *s.pid : std::string()));
    }
    line.action = row_action(txn.action, other, s.qty, s.cash, s.share_value);
    lines.push_back(std::move(line));
  }
  return lines;
}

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

// The account's days, one per date with a posting, from the account-date index alone: how many
// transactions and how much cash each holds (design note 6). Db.
Result<internal::RegisterDays> read_register_days(db::LedgerDb& db, const std::string& account_id) {
  return db.query_all(
      "SELECT date, COUNT(DISTINCT transaction_id), SUM(CASE WHEN quantity_e8 IS NULL THEN amount ELSE 0 END) "
      "FROM postings INDEXED BY postings_account_date_cash WHERE account_id = ?1 GROUP BY date ORDER BY date",
      [](const db::Statement& st) -> Result<internal::RegisterDay> {
        internal::RegisterDay d;
        ASSIGN_OR_RETURN(d.date, st.text(0));
        ASSIGN_OR_RETURN(d.rows, st.integer(1));
        ASSIGN_OR_RETURN(d.cash, st.integer(2));
        return d;
      },
      account_id);
}

// The days the filter's dates keep, as a range of `days`.
std::pair<std::size_t, std::size_t> filtered_days(const internal::RegisterDays& days, const InvestFilterClause& c) {
  auto before = [](const internal::RegisterDay& d, const std::string& date) { return d.date < date; };
  auto after = [](const std::string& date, const internal::RegisterDay& d) { return date < d.date; };
  const std::size_t first = c.from ? std::lower_bound(days.begin(), days.end(), *c.from, before) - days.begin() : 0;
  std::size_t last = c.to ? std::upper_bound(days.begin(), days.end(), *c.to, after) - days.begin() : days.size();
  return {first, std::max(first, last)};
}

// The cash of every day before `date`, whatever the filter.
std::int64_t cash_before_day(const internal::RegisterDays& days, const std::string& date) {
  std::int64_t cash = 0;
  for (const internal::RegisterDay& d : days) {
    if (d.date >= date) break;
    cash += d.cash;
  }
  return cash;
}

// A page in date order under a filter of dates alone (design note 6), placed by the account's days.
Result<InvestRegisterPage> date_page(db::LedgerDb& db, const std::string& account_id,
                                     const internal::RegisterDays& days, bool desc, std::int64_t limit,
                                     std::int64_t offset, const InvestFilterClause& c) {
  InvestRegisterPage page;
  const auto [first, last] = filtered_days(days, c);
  for (std::size_t i = first; i < last; ++i) page.total += days[i].rows;
  // As the database reads LIMIT and OFFSET: a negative limit has no end, a negative offset is 0.
  offset = std::max<std::int64_t>(offset, 0);
  if (limit < 0) limit = page.total;
  if (limit == 0 || offset >= page.total) return page;
  const std::int64_t end = offset + std::min(limit, page.total - offset);
  // The days holding the page's rows, and the rows the filter keeps on days ahead of them; the
  // date leads the order, so any order within a day puts the same days at the same places.
  std::string lo, hi;
  std::int64_t ahead = -1;
  std::int64_t seen = 0;
  for (std::size_t k = 0; k < last - first && seen < end; ++k) {
    const internal::RegisterDay& d = days[desc ? last - 1 - k : first + k];
    if (seen + d.rows > offset) {
      if (ahead < 0) ahead = seen;
      (desc ? lo : hi) = d.date;
      if ((desc ? hi : lo).empty()) (desc ? hi : lo) = d.date;
    }
    seen += d.rows;
  }
  const std::int64_t base = cash_before_day(days, lo);
  const std::string sql = register_relation("date", Scope::Window) + kPageColumns + c.where + " ORDER BY " +
                          register_sort_clause("date", desc) + " LIMIT ?6 OFFSET ?7";
  ASSIGN_OR_RETURN(std::vector<RawRow> raws, db.query_all(sql, read_raw, account_id, c.from, c.to, c.pattern,
                                                          c.amount, limit, offset - ahead, lo, hi, base));
  ASSIGN_OR_RETURN(page.rows, assemble(db, account_id, raws));
  return page;
}

// The rows the filter keeps on days ahead of `date` in the date order.
std::int64_t rows_ahead_of(const internal::RegisterDays& days, const InvestFilterClause& c, const std::string& date,
                           bool desc) {
  const auto [first, last] = filtered_days(days, c);
  std::int64_t rows = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (desc ? days[i].date > date : days[i].date < date) rows += days[i].rows;
  }
  return rows;
}

// ---- the kept rows (design note 8) ----

// The kept rows' columns over the relation with its price and combined status, and whether the
// transaction has a posting in a category named "Uncategorized" (as kUncategorized asks).
constexpr const char* kKeyColumns =
    "SELECT tid, date, at_time, created_at, action, memo, payee, sec_name, sec_symbol, cash, share_value, qty, "
    "contracts, share_postings, shares_before, flagged, cash_balance, status, price, "
    "EXISTS (SELECT 1 FROM postings x JOIN accounts xa ON xa.id = x.account_id WHERE x.transaction_id = tid "
    "AND xa.name = 'Uncategorized' AND xa.kind IN ('income','expense')) FROM reg ";

// Column `col` as a text id of `keys`: kNoText for NULL.
std::uint32_t text_column(const db::Statement& st, int col, internal::RegisterKeys& keys) {
  sqlite3_stmt* r = st.raw();
  if (sqlite3_column_type(r, col) == SQLITE_NULL) return internal::kNoText;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(r, col));
  return keys.text_id(std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(r, col))));
}

// The combined status as kept: only "c" and "R" are marks, as status_of reads them.
char status_mark(const std::string& s) { return s == "c" ? 'c' : s == "R" ? 'R' : '\0'; }

// The rows of `sql` (kKeyColumns) with its values `args`, texts into `keys`. Db.
template <typename... Args>
Result<std::vector<internal::RegisterKey>> read_keys(db::LedgerDb& db, const std::string& sql,
                                                     internal::RegisterKeys& keys, const Args&... args) {
  return db.query_all(
      sql,
      [&keys](const db::Statement& st) -> Result<internal::RegisterKey> {
        internal::RegisterKey k;
        ASSIGN_OR_RETURN(k.transaction_id, st.text(0));
        ASSIGN_OR_RETURN(k.date, st.text(1));
        k.at_time = text_column(st, 2, keys);
        ASSIGN_OR_RETURN(k.created_at, st.integer(3));
        k.action = text_column(st, 4, keys);
        k.memo = text_column(st, 5, keys);
        k.payee = text_column(st, 6, keys);
        k.security = text_column(st, 7, keys);
        k.symbol = text_column(st, 8, keys);
        ASSIGN_OR_RETURN(k.cash, st.integer(9));
        ASSIGN_OR_RETURN(k.share_value, st.integer(10));
        ASSIGN_OR_RETURN(k.qty, st.integer(11));
        ASSIGN_OR_RETURN(k.contracts, st.opt_integer(12));
        ASSIGN_OR_RETURN(k.share_postings, st.integer(13));
        ASSIGN_OR_RETURN(k.shares_before, st.opt_integer(14));
        ASSIGN_OR_RETURN(k.flagged, st.integer(15));
        ASSIGN_OR_RETURN(k.cash_balance, st.integer(16));
        ASSIGN_OR_RETURN(std::optional<std::string> status, st.opt_text(17));
        k.status = status_mark(status.value_or(""));
        ASSIGN_OR_RETURN(k.price_e6, st.opt_integer(18));
        ASSIGN_OR_RETURN(std::int64_t uncategorized, st.integer(19));
        k.uncategorized = uncategorized != 0;
        return k;
      },
      args...);
}

// Every row of the account in the running balance's order, read in one pass of the relation
// without the own posting (which the page reads for its rows). Db.
Result<internal::RegisterKeys> read_all_keys(db::LedgerDb& db, const std::string& account_id) {
  static const std::string sql =
      register_relation("price", Scope::All, false) + kKeyColumns + "ORDER BY date, at_time, created_at";
  internal::RegisterKeys keys;
  ASSIGN_OR_RETURN(keys.rows, read_keys(db, sql, keys, account_id));
  keys.rows.shrink_to_fit();  // kept for as long as the connection shows the account
  return keys;
}

// The account's rows of the transactions with the given rowids (their balances are not kept). Db.
Result<std::vector<internal::RegisterKey>> read_noted_keys(db::LedgerDb& db, const std::string& account_id,
                                                           const std::vector<std::int64_t>& rowids,
                                                           internal::RegisterKeys& keys) {
  static const std::string sql = register_relation("price", Scope::Noted, false) + kKeyColumns;
  std::string list = "[";
  for (std::size_t i = 0; i < rowids.size(); ++i) list += (i ? "," : "") + std::to_string(rowids[i]);
  list += "]";
  return read_keys(db, sql, keys, account_id, list);
}

constexpr internal::RegisterReaders kReaders{read_all_keys, read_noted_keys, read_register_days};

// Whether the filter clause's values keep a row, as its WHERE reads them. `matched` holds what
// the pattern answered for each text so far (-1: not yet asked).
struct KeptFilter {
  const InvestFilterClause& c;
  std::string status;  // the status word, trimmed, when it filters; else empty
  std::vector<std::int8_t> matched;

  KeptFilter(const internal::RegisterKeys& keys, const InvestFilterClause& clause, const InvestFilter& filter)
      : c(clause) {
    if (!status_condition(filter.status).empty()) status = std::string(ledger::trim_text(*filter.status));
    if (c.pattern) matched.assign(keys.texts.size(), -1);
  }

  bool like(const internal::RegisterKeys& keys, std::uint32_t id) {
    if (id == internal::kNoText) return false;
    if (matched[id] < 0) matched[id] = sqlite3_strlike(c.pattern->c_str(), keys.text(id).c_str(), '\\') == 0;
    return matched[id] == 1;
  }

  bool keeps(const internal::RegisterKeys& keys, const internal::RegisterKey& k) {
    if (c.from && k.date < *c.from) return false;
    if (c.to && k.date > *c.to) return false;
    if (!status.empty()) {
      const bool by_status = status == "open"           ? k.status == '\0'
                             : status == "cleared"      ? k.status == 'c'
                             : status == "reconciled"   ? k.status == 'R'
                             : status == "unreconciled" ? k.status != 'R'
                             : status == "flagged"      ? k.flagged == 1
                                                        : k.uncategorized;
      if (!by_status) return false;
    }
    if (!c.pattern) return true;
    if (like(keys, k.security) || like(keys, k.symbol) || like(keys, k.payee) || like(keys, k.memo) ||
        like(keys, k.action))
      return true;
    // The amount is never the most negative one (register_filter_clause), so its negation holds.
    return c.amount && (k.cash == *c.amount || k.cash == -*c.amount || k.share_value == *c.amount ||
                        k.share_value == -*c.amount);
  }
};

RawRow raw_from_key(const internal::RegisterKeys& keys, const internal::RegisterKey& k, Date date,
                    std::int64_t total) {
  auto text = [&](std::uint32_t id) {
    return id == internal::kNoText ? std::nullopt : std::optional<std::string>(keys.text(id));
  };
  RawRow raw;
  InvestRegisterRow& r = raw.row;
  r.transaction_id = k.transaction_id;
  r.date = date;
  r.memo = text(k.memo);
  r.payee = text(k.payee);
  r.cash = k.cash;
  r.share_value = k.share_value;
  r.security = text(k.security);
  r.symbol = text(k.symbol);
  r.price_e6 = k.price_e6;
  r.cash_balance = k.cash_balance;
  r.flagged = k.flagged != 0;
  r.shares_before = k.shares_before;
  raw.stored_action = text(k.action);
  raw.qty = k.qty;
  raw.share_postings = k.share_postings;
  raw.contracts = k.contracts;
  raw.total = total;
  return raw;
}

// Which rows the filter keeps, by place. The filter runs in the rows' own order, which reads
// memory in sequence; the sort's order then only looks up the marks.
std::vector<char> kept_marks(const internal::RegisterKeys& keys, const InvestFilterClause& c,
                             const InvestFilter& filter) {
  KeptFilter f(keys, c, filter);
  std::vector<char> kept(keys.rows.size());
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = f.keeps(keys, keys.rows[i]);
  return kept;
}

// A page from the kept rows: the rows the filter keeps are walked in the sort's order, and only
// the page's rows are read.
Result<InvestRegisterPage> kept_page(db::LedgerDb& db, const std::string& account_id,
                                     const internal::RegisterKeys& keys, std::string_view sort, bool desc,
                                     std::int64_t limit, std::int64_t offset, const InvestFilterClause& c,
                                     const InvestFilter& filter) {
  // As the database reads LIMIT and OFFSET: a negative limit has no end, a negative offset is 0.
  offset = std::max<std::int64_t>(offset, 0);
  const std::vector<char> kept = kept_marks(keys, c, filter);
  std::vector<const internal::RegisterKey*> rows;
  InvestRegisterPage page;
  internal::visit_ordered(keys, internal::kept_sort(sort), desc, [&](std::uint32_t i) {
    if (!kept[i]) return;
    if (page.total >= offset && (limit < 0 || page.total - offset < limit)) rows.push_back(&keys.rows[i]);
    ++page.total;
  });
  std::vector<RawRow> raws;
  raws.reserve(rows.size());
  for (const internal::RegisterKey* k : rows) {
    ASSIGN_OR_RETURN(Date date, ledger::parse_date(k->date));
    raws.push_back(raw_from_key(keys, *k, date, page.total));
  }
  TRY(read_marks(db, account_id, raws));
  ASSIGN_OR_RETURN(page.rows, assemble(db, account_id, raws));
  return page;
}

// Where a transaction stands among the kept rows the filter keeps: how many come before it.
std::optional<std::int64_t> kept_index(const internal::RegisterKeys& keys, const std::string& transaction_id,
                                       std::string_view sort, bool desc, const InvestFilterClause& c,
                                       const InvestFilter& filter) {
  const auto found = std::find_if(keys.rows.begin(), keys.rows.end(),
                                  [&](const internal::RegisterKey& k) { return k.transaction_id == transaction_id; });
  if (found == keys.rows.end()) return std::nullopt;
  const auto place = static_cast<std::uint32_t>(found - keys.rows.begin());
  const std::vector<char> kept = kept_marks(keys, c, filter);
  if (!kept[place]) return std::nullopt;
  std::int64_t ahead = 0;
  bool reached = false;
  internal::visit_ordered(keys, internal::kept_sort(sort), desc, [&](std::uint32_t i) {
    if (i == place) reached = true;
    if (!reached && kept[i]) ++ahead;
  });
  return ahead;
}

// The kept rows, read afresh when worth it; null otherwise (the relation then answers). Db.
Result<std::shared_ptr<const internal::RegisterKeys>> serving_keys(db::LedgerDb& db, const std::string& account_id,
                                                                 std::string_view sort, bool desc,
                                                                 const InvestFilterClause& c,
                                                                 const InvestFilter& filter) {
  const bool quick_without =
      register_sort_clause(sort, desc) == register_sort_clause("date", desc) && dates_only(c, filter);
  return internal::register_keys(db, account_id, !quick_without, kReaders);
}
}  // namespace

namespace {

// The account's days: those kept on the connection when `kept`, else read afresh.
Result<std::shared_ptr<const internal::RegisterDays>> days_of(db::LedgerDb& db, const std::string& account_id,
                                                             bool kept) {
  if (kept) return internal::register_days(db, account_id, kReaders);
  ASSIGN_OR_RETURN(internal::RegisterDays days, read_register_days(db, account_id));
  return std::make_shared<const internal::RegisterDays>(std::move(days));
}

// A page from the relation (design notes 5 to 7), the days of the date order kept or not.
Result<InvestRegisterPage> relation_page(db::LedgerDb& db, const std::string& account_id, const std::string& sort,
                                         bool desc, std::int64_t limit, std::int64_t offset,
                                         const InvestFilter& filter, const InvestFilterClause& c, bool kept_days) {
  if (register_sort_clause(sort, desc) == register_sort_clause("date", desc) && dates_only(c, filter)) {
    ASSIGN_OR_RETURN(auto days, days_of(db, account_id, kept_days));
    return date_page(db, account_id, *days, desc, limit, offset, c);
  }
  const bool lean = status_unused(sort, filter);
  const std::string relation = register_relation(sort, Scope::All, lean);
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

// A row's place from the relation, the days of the date order kept or not.
Result<std::optional<std::int64_t>> relation_row_index(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& transaction_id, const std::string& sort,
                                                       bool desc, const InvestFilter& filter,
                                                       const InvestFilterClause& c, bool kept_days) {
  if (register_sort_clause(sort, desc) == register_sort_clause("date", desc) && dates_only(c, filter)) {
    // Rows of earlier places sit on days ahead of the transaction's, counted from the days, or on
    // its own day, placed by the relation over that day alone (design note 6).
    ASSIGN_OR_RETURN(auto dates, db.query_all("SELECT date FROM postings WHERE account_id = ?1 AND transaction_id = ?2 "
                                              "LIMIT 1",
                                              db::read_text0, account_id, transaction_id));
    if (dates.empty()) return std::optional<std::int64_t>();
    const std::string& day = dates.front();
    ASSIGN_OR_RETURN(auto days, days_of(db, account_id, kept_days));
    const std::int64_t ahead = rows_ahead_of(*days, c, day, desc);
    const std::string sql = register_relation("date", Scope::Window) + " SELECT rn FROM (SELECT tid, ROW_NUMBER() OVER (ORDER BY " +
                            register_sort_clause("date", desc) + ") - 1 AS rn FROM reg " + c.where + ") WHERE tid = ?6";
    ASSIGN_OR_RETURN(auto rows, db.query_all(sql, db::read_int0, account_id, c.from, c.to, c.pattern, c.amount,
                                             transaction_id, std::nullopt, day, day, std::int64_t{0}));
    if (rows.empty()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(ahead + rows.front());
  }
  const std::string sql = register_relation(sort, Scope::All, status_unused(sort, filter)) +
                          " SELECT rn FROM (SELECT tid, ROW_NUMBER() OVER (ORDER BY " +
                          register_sort_clause(sort, desc) + ") - 1 AS rn FROM reg " + c.where + ") WHERE tid = ?6";
  ASSIGN_OR_RETURN(auto rows, db.query_all(sql, db::read_int0, account_id, c.from, c.to, c.pattern, c.amount,
                                           transaction_id));
  if (rows.empty()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(rows.front());
}

}  // namespace

Result<InvestRegisterPage> register_page(db::LedgerDb& db, const std::string& account_id,
                                         const std::string& sort, bool desc, std::int64_t limit,
                                         std::int64_t offset, const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  ASSIGN_OR_RETURN(auto keys, serving_keys(db, account_id, sort, desc, c, filter));
  if (keys) return kept_page(db, account_id, *keys, sort, desc, limit, offset, c, filter);
  return relation_page(db, account_id, sort, desc, limit, offset, filter, c, true);
}

Result<InvestRegisterPage> internal::relation_page(db::LedgerDb& db, const std::string& account_id,
                                                   const std::string& sort, bool desc, std::int64_t limit,
                                                   std::int64_t offset, const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  return tessary::invest::relation_page(db, account_id, sort, desc, limit, offset, filter, c, false);
}

Result<std::optional<std::int64_t>> register_row_index(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& transaction_id, const std::string& sort,
                                                       bool desc, const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  ASSIGN_OR_RETURN(auto keys, serving_keys(db, account_id, sort, desc, c, filter));
  if (keys) return kept_index(*keys, transaction_id, sort, desc, c, filter);
  return relation_row_index(db, account_id, transaction_id, sort, desc, filter, c, true);
}

Result<std::optional<std::int64_t>> internal::relation_row_index(db::LedgerDb& db, const std::string& account_id,
                                                                 const std::string& transaction_id,
                                                                 const std::string& sort, bool desc,
                                                                 const InvestFilter& filter) {
  ASSIGN_OR_RETURN(InvestFilterClause c, register_filter_clause(db, account_id, filter));
  return tessary::invest::relation_row_index(db, account_id, transaction_id, sort, desc, filter, c, false);
}

Result<std::shared_ptr<const internal::RegisterKeys>> internal::kept_register_rows(db::LedgerDb& db,
                                                                                 const std::string& account_id) {
  return internal::register_keys(db, account_id, false, kReaders);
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
