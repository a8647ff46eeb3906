// The account register: pages of one account's postings with running balances.
//
// Design notes.
//  1. A line's balance is the account's balance after that posting in (date, transaction rowid,
//     seq) order over every posting of the account; filters, sorts and pages never change it.
//  2. register_page_reference computes it as the window sum the rule describes: one pass over
//     the whole account per page. That cost grows with the account's history.
//  3. For the plain date order without a text or status filter (the register's usual view),
//     register_page instead reads only the page's lines, from whichever end of the account is
//     nearer, and anchors the balance of the page's oldest line with one sum over the shorter
//     side of the account (before the line, or the account total minus what follows it). Lines
//     of such a page are neighbours in date order, so each further balance is the previous one
//     plus the line's amount. The results are identical to the reference; a test compares them.
//  4. A request that none of the paths below can answer runs the reference statement, with the
//     other-side column computed only when the sort or the status word reads it.
//  5. The first pages of the payee order without a text or status filter walk the payees in
//     name order instead of sorting the whole account (payee_order_page), and take each line's
//     balance from the account's day sums, which the connection keeps until anything changes
//     (ledger_balances), plus the line's own day up to it. Where the connection holds the
//     account's lines with their payee order made already (note 7), they answer instead.
//  6. A date-order page far from both ends would walk every line up to it from the nearer end,
//     and its balance anchor would sum them too. Instead it takes the account's days with their
//     running line counts and sums (kept by the connection like the day sums of note 5) to find
//     the day its oldest line falls on and the balance before that day, then seeks the
//     (account, date) index to that day and skips only that day's lines above the page, adding
//     their amounts to the balance. The days and the page come from one read of the database, so
//     counts and lines agree. A page costs about its own lines plus the lines of its first day.
//  7. Every other order and filter is answered from the account's lines kept on the connection
//     with their sort keys and balances (ledger/register_memo.h): the page's places come from
//     the kept order and filter, and only the page's own lines are read, by posting rowid. Where
//     the memo cannot serve (inside a transaction that changed the account, values it cannot
//     compare) the reference statement answers, as in note 4. A date window in the date order
//     is a run of the kept date order: when the connection holds the account's lines already,
//     its page is read from them too.
#include "core/ledger/register.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"
#include "core/ledger/register_memo.h"
#include "core/ledger/register_paths.h"
#include "core/ledger/rows.h"
#include "core/ledger/transactions.h"

namespace tessary::ledger {

namespace {

// The register source. {OTHER} is replaced by the other-side column or a NULL stand-in.
constexpr const char* kRegSource =
    "WITH reg AS (SELECT t.id AS tid, po.id AS pid, po.date AS date, t.num AS num, "
    "py.name AS payee, COALESCE(po.memo, t.memo) AS memo, po.amount AS amount, "
    "po.status AS status, t.flagged AS flagged, t.rowid AS ord, po.seq AS seq, "
    "SUM(po.amount) OVER (ORDER BY po.date, t.rowid, po.seq ROWS UNBOUNDED PRECEDING) AS balance, "
    "{OTHER} AS other_label "
    "FROM postings po JOIN transactions t ON t.id = po.transaction_id "
    "LEFT JOIN payees py ON py.id = t.payee_id WHERE po.account_id = ?1) ";

constexpr const char* kOtherLabel =
    "(SELECT CASE WHEN COUNT(*) > 1 THEN '~split' ELSE MAX(oa.name) END "
    "FROM postings o JOIN accounts oa ON oa.id = o.account_id "
    "WHERE o.transaction_id = t.id AND o.id <> po.id)";

constexpr const char* kRegCondition =
    "WHERE (?2 IS NULL OR date >= ?2) AND (?3 IS NULL OR date <= ?3) AND (?4 IS NULL "
    "OR payee LIKE ?4 ESCAPE '\\' OR memo LIKE ?4 ESCAPE '\\' OR num LIKE ?4 ESCAPE '\\' "
    "OR (?5 IS NOT NULL AND ABS(amount) = ?5) "
    "OR EXISTS (SELECT 1 FROM postings o JOIN accounts oa ON oa.id = o.account_id "
    "WHERE o.transaction_id = reg.tid AND o.id <> reg.pid AND oa.name LIKE ?4 ESCAPE '\\'))";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}
bool needs_other_label(const RegisterFilter& filter) {
  std::string status = filter.status ? std::string(trim_text(*filter.status)) : std::string();
  return (filter.sort && *filter.sort == "category") || status == "uncategorized";
}

std::string reg_source(bool with_other) {
  return replace_all(kRegSource, "{OTHER}", with_other ? kOtherLabel : "NULL");
}

}  // namespace

namespace internal::register_paths {

Result<RegParams> reg_params(db::LedgerDb& db, const std::string& account_id,
                             const RegisterFilter& filter) {
  RegParams p;
  if (filter.from) p.from = format_date(*filter.from);
  if (filter.to) p.to = format_date(*filter.to);
  if (auto q = internal::trimmed_query(filter)) {
    p.pattern = internal::contains_pattern(*q);
    ASSIGN_OR_RETURN(std::string currency, account_currency(db, account_id));
    ASSIGN_OR_RETURN(std::uint32_t units, currency_minor_units(db, currency));
    if (auto amount = money::parse_amount(*q, units, '.'); amount.ok()) {
      // A typed amount finds lines of either sign. The most negative amount has no absolute
      // value in 64 bits and matches no stored line anyway.
      if (*amount != INT64_MIN) p.amount = *amount < 0 ? -*amount : *amount;
    }
  }
  return p;
}
// Reads one register line from columns tid, pid, date, num, payee, memo, amount, status,
// balance, flagged (the other side is labelled afterwards).
Result<RegisterRow> read_line(const db::Statement& st) {
  RegisterRow row;
  ASSIGN_OR_RETURN(row.transaction_id, st.text(0));
  ASSIGN_OR_RETURN(row.posting_id, st.text(1));
  ASSIGN_OR_RETURN(row.date, internal::row_date(st, 2));
  ASSIGN_OR_RETURN(row.num, st.opt_text(3));
  ASSIGN_OR_RETURN(row.payee, st.opt_text(4));
  ASSIGN_OR_RETURN(row.memo, st.opt_text(5));
  ASSIGN_OR_RETURN(row.amount, st.integer(6));
  ASSIGN_OR_RETURN(std::string status, st.text(7));
  row.status = status_from_text(status);
  ASSIGN_OR_RETURN(row.balance, st.integer(8));
  ASSIGN_OR_RETURN(row.flagged, st.flag(9));
  return row;
}

Result<void> label_rows(db::LedgerDb& db, std::vector<RegisterRow>& rows) {
  std::vector<RegisterRow*> lines;
  lines.reserve(rows.size());
  for (RegisterRow& row : rows) lines.push_back(&row);
  return fill_other_sides(db, lines);
}
// The date window as fixed fragments, so that the (account_id, date) index can seek to it.
std::string window_clause(const RegisterFilter& f) {
  // An absent bound still names its parameter, so that every variant binds the same list.
  std::string w = f.from ? " AND po.date >= ?2" : " AND ?2 IS NULL";
  w += f.to ? " AND po.date <= ?3" : " AND ?3 IS NULL";
  return w;
}

}  // namespace internal::register_paths

using namespace internal::register_paths;

namespace {

Result<RegisterPage> general_page(db::LedgerDb& db, const std::string& account_id,
                                  const RegisterFilter& filter, std::int64_t limit,
                                  std::int64_t offset, bool always_other_label) {
  ASSIGN_OR_RETURN(RegParams p, reg_params(db, account_id, filter));
  const std::string source = reg_source(always_other_label || needs_other_label(filter));
  const std::string where = std::string(kRegCondition) + status_filter_clause(filter.status);
  RegisterPage page;
  ASSIGN_OR_RETURN(page.total, query_int(db, source + "SELECT COUNT(*) FROM reg " + where,
                                         account_id, p.from, p.to, p.pattern, p.amount));
  const std::string sql = source +
                          "SELECT tid, pid, date, num, payee, memo, amount, status, balance, "
                          "flagged FROM reg " +
                          where + " ORDER BY " + register_order_clause(filter) +
                          " LIMIT ?6 OFFSET ?7";
  ASSIGN_OR_RETURN(page.rows, db.query_all(sql, read_line, account_id, p.from, p.to, p.pattern,
                                           p.amount, limit, offset));
  TRY(label_rows(db, page.rows));
  return page;
}

}  // namespace

namespace internal {

std::optional<std::string> trimmed_query(const RegisterFilter& filter) {
  if (!filter.query) return std::nullopt;
  std::string q(trim_text(*filter.query));
  if (q.empty()) return std::nullopt;
  return q;
}

std::string contains_pattern(const std::string& text) {
  // A percent sign is taken literally (people type "50%"); an underscore keeps its LIKE meaning
  // of any one character, the one wildcard the search offers. The escape character itself is
  // escaped so that the pattern stays well formed.
  std::string out = "%";
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '%' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

bool is_date_order(const RegisterFilter& filter, bool* desc) {
  static constexpr const char* kOtherKeys[] = {"num", "payee", "memo", "category",
                                               "amount", "status", "balance"};
  const std::string key = filter.sort.value_or("date");
  for (const char* k : kOtherKeys)
    if (key == k) return false;
  // Any other key orders like "date", but its default direction is ascending.
  *desc = filter.desc.value_or(key == "date");
  return true;
}

Result<Date> row_date(const db::Statement& st, int col) {
  ASSIGN_OR_RETURN(std::string text, st.text(col));
  return parse_date(text);
}

}  // namespace internal

std::string status_filter_clause(const std::optional<std::string>& status) {
  if (!status) return "";
  const std::string s(trim_text(*status));
  if (s == "open") return " AND status = ''";
  if (s == "cleared") return " AND status = 'c'";
  if (s == "reconciled") return " AND status = 'R'";
  if (s == "unreconciled") return " AND status <> 'R'";
  if (s == "flagged") return " AND flagged = 1";
  if (s == "uncategorized") return " AND other_label = 'Uncategorized'";
  return "";
}

std::string register_order_clause(const RegisterFilter& filter) {
  const std::string key = filter.sort.value_or("date");
  const bool desc = filter.desc.value_or(key == "date");
  const std::string d = desc ? "DESC" : "ASC";
  const std::string tie = ", date DESC, ord DESC, seq DESC";
  if (key == "date") return "date " + d + ", ord " + d + ", seq " + d;
  if (key == "num") return "num IS NULL, num COLLATE NOCASE " + d + tie;
  if (key == "payee") return "payee IS NULL, payee COLLATE NOCASE " + d + tie;
  if (key == "memo") return "memo IS NULL, memo COLLATE NOCASE " + d + tie;
  if (key == "category") return "other_label IS NULL, other_label COLLATE NOCASE " + d + tie;
  if (key == "amount") return "amount " + d + tie;
  if (key == "status") return "status " + d + tie;
  if (key == "balance") return "balance " + d + tie;
  return "date " + d + ", ord " + d + ", seq " + d + tie;
}

Result<RegisterPage> register_page_reference(db::LedgerDb& db, const std::string& account_id,
                                             const RegisterFilter& filter, std::int64_t limit,
                                             std::int64_t offset) {
  return general_page(db, account_id, filter, limit, offset, /*always_other_label=*/true);
}

Result<RegisterPage> register_page(db::LedgerDb& db, const std::string& account_id,
                                   const RegisterFilter& filter, std::int64_t limit,
                                   std::int64_t offset) {
  bool desc = true;
  const bool unfiltered = !internal::trimmed_query(filter) && status_filter_clause(filter.status).empty();
  if (unfiltered && internal::is_date_order(filter, &desc)) {
    if (filter.from || filter.to) {
      ASSIGN_OR_RETURN(std::optional<RegisterPage> held, held_window_page(db, account_id, filter, desc, limit, offset));
      if (held) return std::move(*held);
    }
    return date_order_page(db, account_id, filter, desc, limit, offset);
  }
  if (unfiltered && filter.sort && *filter.sort == "payee") {
    ASSIGN_OR_RETURN(bool worth_walking, payee_walk_pays(db, account_id));
    if (worth_walking) {
      // Lines the connection holds with their payee order made answer any page without a walk.
      ASSIGN_OR_RETURN(std::shared_ptr<const internal::KeptLines> held, internal::held_register_lines(db, account_id));
      if (held && held->orders.count("payee")) worth_walking = false;
    }
    if (worth_walking) {
      ASSIGN_OR_RETURN(std::optional<RegisterPage> page,
                       internal::payee_walk_page(db, account_id, filter, limit, offset));
      if (page) return std::move(*page);
    }
  }
  ASSIGN_OR_RETURN(RegParams p, reg_params(db, account_id, filter));
  ASSIGN_OR_RETURN(std::optional<RegisterPage> kept, kept_lines_page(db, account_id, filter, p, limit, offset));
  if (kept) return std::move(*kept);
  return general_page(db, account_id, filter, limit, offset, /*always_other_label=*/false);
}

Result<std::optional<std::int64_t>> register_index(db::LedgerDb& db, const std::string& account_id,
                                                   const RegisterFilter& filter,
                                                   const std::string& transaction_id) {
  bool desc = true;
  if (internal::is_date_order(filter, &desc) && !internal::trimmed_query(filter) &&
      status_filter_clause(filter.status).empty()) {
    // The first line of the transaction in the requested direction, and how many lines of the
    // window come before it.
    const std::optional<std::string> from =
        filter.from ? std::optional(format_date(*filter.from)) : std::nullopt;
    const std::optional<std::string> to =
        filter.to ? std::optional(format_date(*filter.to)) : std::nullopt;
    const std::string window = window_clause(filter);
    const std::string d = desc ? "DESC" : "ASC";
    ASSIGN_OR_RETURN(
        std::optional<LineKey> key,
        db.query_opt("SELECT po.date, t.rowid, po.seq FROM postings po "
                     "JOIN transactions t ON t.id = po.transaction_id "
                     "WHERE po.account_id = ?1 AND po.transaction_id = ?4" + window +
                         " ORDER BY po.date " + d + ", po.seq " + d + " LIMIT 1",
                     [](const db::Statement& st) -> Result<LineKey> {
                       LineKey k;
                       ASSIGN_OR_RETURN(k.date, st.text(0));
                       ASSIGN_OR_RETURN(k.ord, st.integer(1));
                       ASSIGN_OR_RETURN(k.seq, st.integer(2));
                       return k;
                     },
                     account_id, from, to, transaction_id));
    if (!key) return std::optional<std::int64_t>();
    const std::string cmp = desc ? ">" : "<";
    ASSIGN_OR_RETURN(std::int64_t other_days,
                     query_int(db, "SELECT COUNT(*) FROM postings po WHERE po.account_id = ?1" +
                                       window + " AND po.date " + cmp + " ?4",
                               account_id, from, to, key->date));
    ASSIGN_OR_RETURN(std::int64_t same_day,
                     query_int(db, "SELECT COUNT(*) FROM postings po "
                                   "JOIN transactions t ON t.id = po.transaction_id "
                                   "WHERE po.account_id = ?1 AND po.date = ?2 AND (t.rowid " +
                                       cmp + " ?3 OR (t.rowid = ?3 AND po.seq " + cmp + " ?4))",
                               account_id, key->date, key->ord, key->seq));
    return std::optional<std::int64_t>(other_days + same_day);
  }
  ASSIGN_OR_RETURN(RegParams p, reg_params(db, account_id, filter));
  ASSIGN_OR_RETURN(auto kept, kept_lines_index(db, account_id, filter, p, transaction_id));
  if (kept) return *kept;
  const std::string order = register_order_clause(filter);
  // The balance column is only read when the order names it.
  const std::string sql =
      reg_source(needs_other_label(filter)) + ", numbered AS (SELECT tid, ROW_NUMBER() OVER (ORDER BY " +
      order + ") - 1 AS rn FROM reg " + kRegCondition + status_filter_clause(filter.status) +
      ") SELECT rn FROM numbered WHERE tid = ?6 ORDER BY rn LIMIT 1";
  ASSIGN_OR_RETURN(std::optional<std::int64_t> rn,
                   db.query_opt(sql, db::read_int0, account_id, p.from, p.to, p.pattern, p.amount,
                                transaction_id));
  return rn;
}

Result<std::optional<std::int64_t>> transaction_index(db::LedgerDb& db,
                                                      const std::string& account_id,
                                                      const std::string& transaction_id) {
  ASSIGN_OR_RETURN(
      std::optional<LineKey> key,
      db.query_opt("SELECT po.date, t.rowid, po.seq FROM postings po "
                   "JOIN transactions t ON t.id = po.transaction_id "
                   "WHERE po.account_id = ?1 AND po.transaction_id = ?2 ORDER BY po.seq LIMIT 1",
                   [](const db::Statement& st) -> Result<LineKey> {
                     LineKey k;
                     ASSIGN_OR_RETURN(k.date, st.text(0));
                     ASSIGN_OR_RETURN(k.ord, st.integer(1));
                     ASSIGN_OR_RETURN(k.seq, st.integer(2));
                     return k;
                   },
                   account_id, transaction_id));
  if (!key) return std::optional<std::int64_t>();
  // (date, rowid, seq) greater than the key's, split so that the later days count from the index.
  ASSIGN_OR_RETURN(std::int64_t later_days,
                   query_int(db, "SELECT COUNT(*) FROM postings WHERE account_id = ?1 AND date > ?2",
                             account_id, key->date));
  ASSIGN_OR_RETURN(std::int64_t same_day,
                   query_int(db, "SELECT COUNT(*) FROM postings po "
                                 "JOIN transactions t ON t.id = po.transaction_id "
                                 "WHERE po.account_id = ?1 AND po.date = ?2 AND (t.rowid > ?3 "
                                 "OR (t.rowid = ?3 AND po.seq > ?4))",
                             account_id, key->date, key->ord, key->seq));
  return std::optional<std::int64_t>(later_days + same_day);
}

}  // namespace tessary::ledger
