// The investment register's kept path; see invest/register_kept.h.
#include "core/invest/register_kept.h"

#include <sqlite3.h>

#include <algorithm>

#include "core/invest/register_rows.h"
#include "core/invest/register_sql.h"
#include "core/ledger/accounts.h"

namespace tessary::invest {

namespace internal {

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

}  // namespace internal

namespace {

using internal::dates_only;
using internal::RawRow;
using internal::read_register_days;
using internal::register_relation;
using internal::Scope;
using internal::status_condition;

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

}  // namespace

namespace internal {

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

Result<std::shared_ptr<const internal::RegisterKeys>> serving_keys(db::LedgerDb& db, const std::string& account_id,
                                                                 std::string_view sort, bool desc,
                                                                 const InvestFilterClause& c,
                                                                 const InvestFilter& filter) {
  const bool quick_without =
      register_sort_clause(sort, desc) == register_sort_clause("date", desc) && dates_only(c, filter);
  return internal::register_keys(db, account_id, !quick_without, kReaders);
}

Result<std::shared_ptr<const internal::RegisterDays>> days_of(db::LedgerDb& db, const std::string& account_id,
                                                             bool kept) {
  if (kept) return internal::register_days(db, account_id, kReaders);
  ASSIGN_OR_RETURN(internal::RegisterDays days, read_register_days(db, account_id));
  return std::make_shared<const internal::RegisterDays>(std::move(days));
}

}  // namespace internal

Result<std::shared_ptr<const internal::RegisterKeys>> internal::kept_register_rows(db::LedgerDb& db,
                                                                                 const std::string& account_id) {
  return internal::register_keys(db, account_id, false, kReaders);
}

}  // namespace tessary::invest
