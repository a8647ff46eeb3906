// Futures fills; see connect/fills.h.
//
// A broker sends one order's fills one by one, each with its order time at the end of its
// description (" · 09:31:05 ET"). Fills of the same order at the same second and price belong in
// one register entry: accepting a queued fill merges it into such an entry, and merge_fills
// tidies fills already booked apart. A fill with a reconciled posting is never touched.
#include "core/connect/fills.h"

#include <charconv>
#include <map>
#include <tuple>

#include "core/category_tree/tree.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/fill_time.h"
#include "core/ledger/transactions.h"

namespace tessary::connect {
namespace {

constexpr std::string_view kSeparator = " \xC2\xB7 ";  // a space, U+00B7 MIDDLE DOT, a space

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HH:MM:SS ET": 11 bytes, colons at 2 and 5, " ET" at 8.
bool is_order_time(std::string_view s) {
  if (s.size() != 11 || s[2] != ':' || s[5] != ':' || s.substr(8) != " ET") return false;
  for (int i : {0, 1, 3, 4, 6, 7}) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

ledger::ClearedStatus status_of(int code) {
  return code == 2 ? ledger::ClearedStatus::Reconciled
                   : code == 1 ? ledger::ClearedStatus::Cleared : ledger::ClearedStatus::None;
}

struct FillPosting {
  std::string account_id;
  std::int64_t amount = 0;
  std::optional<std::string> security_id;
  std::optional<std::int64_t> quantity_e8;
  std::optional<std::int64_t> price_e6;
  std::string status;
};

std::string format_contracts(std::int64_t quantity_e8) {
  const double value = static_cast<double>(quantity_e8 < 0 ? -quantity_e8 : quantity_e8) / 1e8;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// The memo's fill time; empty without one.
std::string memo_time(const std::optional<std::string>& memo) {
  if (!memo) return "";
  return std::string(ledger::fill_time_of(*memo).value_or(""));
}

}  // namespace

Result<FuturesCategories> futures_income_category(db::LedgerDb& db) {
  FuturesCategories out;
  ASSIGN_OR_RETURN(std::optional<ledger::LedgerAccount> futures, ledger::find_category_by_path(db, kFuturesIncomePath));
  if (futures) out.futures_income = futures->id;
  ASSIGN_OR_RETURN(out.commissions,
                   category_tree::find_invest_category(db, category_tree::InvestCategory::Commissions));
  return out;
}

Result<std::optional<FillEntry>> read_fill_entry(db::LedgerDb& db, const std::string& transaction_id,
                                                 std::string_view account_id, const FuturesCategories& categories) {
  ASSIGN_OR_RETURN(std::vector<FillPosting> postings,
                   db.query_all("SELECT account_id, amount, security_id, quantity_e8, price_e6, status "
                                "FROM postings WHERE transaction_id = ?1 ORDER BY seq",
                                [](const db::Statement& r) -> Result<FillPosting> {
                                  FillPosting p;
                                  ASSIGN_OR_RETURN(p.account_id, r.text(0));
                                  ASSIGN_OR_RETURN(p.amount, r.integer(1));
                                  ASSIGN_OR_RETURN(p.security_id, r.opt_text(2));
                                  ASSIGN_OR_RETURN(p.quantity_e8, r.opt_integer(3));
                                  ASSIGN_OR_RETURN(p.price_e6, r.opt_integer(4));
                                  ASSIGN_OR_RETURN(p.status, r.text(5));
                                  return p;
                                },
                                transaction_id));
  using None = std::optional<FillEntry>;
  if (postings.empty()) return None();
  FillEntry f;
  bool have_quantity = false;
  bool all_cash_cleared = true;
  std::int64_t cash = 0;
  for (const FillPosting& p : postings) {
    if (p.status == "R") f.any_reconciled = true;
    if (p.account_id == account_id) {
      if (p.quantity_e8 && p.security_id) {
        if (have_quantity || p.amount != 0) return None();
        have_quantity = true;
        f.price_e6 = p.price_e6;
        f.security_id = *p.security_id;
        f.quantity_e8 = *p.quantity_e8;
        f.quantity_status = p.status == "R" ? 2 : p.status == "c" ? 1 : 0;
      } else if (p.quantity_e8) {
        return None();
      } else {
        ++f.cash_postings;
        cash += p.amount;
        all_cash_cleared = all_cash_cleared && (p.status == "c" || p.status == "R");
      }
    } else if (categories.futures_income && p.account_id == *categories.futures_income) {
      f.realized -= p.amount;
    } else if (categories.commissions && p.account_id == *categories.commissions) {
      f.commission += p.amount;
    } else {
      return None();
    }
  }
  if (!have_quantity || cash != f.realized - f.commission) return None();
  f.cash_cleared = f.cash_postings > 0 && all_cash_cleared;
  return std::optional<FillEntry>(f);
}

Result<std::vector<ledger::PostingRecord>> futures_fill_postings(
    db::LedgerDb& db, const std::string& account_id, const std::string& security_id, std::int64_t quantity_e8,
    std::optional<std::int64_t> price_e6, std::int64_t realized, std::int64_t commission,
    ledger::ClearedStatus quantity_status, ledger::ClearedStatus cash_status) {
  std::vector<ledger::PostingRecord> out;
  ledger::PostingRecord q;
  q.account_id = account_id;
  q.security_id = security_id;
  q.quantity_e8 = quantity_e8;
  q.price_e6 = price_e6;
  q.status = quantity_status;
  out.push_back(q);
  ledger::PostingRecord c;
  c.account_id = account_id;
  c.amount = realized - commission;
  c.status = cash_status;
  out.push_back(c);
  if (realized != 0) {
    ledger::PostingRecord r;
    ASSIGN_OR_RETURN(r.account_id, ledger::ensure_category_path(db, kFuturesIncomePath, ledger::AccountKind::Income));
    r.amount = -realized;
    out.push_back(r);
  }
  if (commission != 0) {
    ledger::PostingRecord k;
    ASSIGN_OR_RETURN(k.account_id, category_tree::ensure_commissions_category(db));
    k.amount = commission;
    out.push_back(k);
  }
  return out;
}

std::optional<std::string> restate_fill_memo(const std::optional<std::string>& memo, std::int64_t quantity_e8) {
  if (!memo) return std::nullopt;
  std::string m(ledger::trim_text(*memo));
  const std::size_t first = m.find(' ');
  if (first == std::string::npos) return m;
  const std::size_t second = m.find(' ', first + 1);
  if (second == std::string::npos) return m;
  const std::string word = m.substr(0, first);
  const std::string number = m.substr(first + 1, second - first - 1);
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if ((word != "Bought" && word != "Sold") || number.empty() || ec != std::errc() ||
      end != number.data() + number.size()) {
    return m;
  }
  return word + " " + format_contracts(quantity_e8) + " " + m.substr(second + 1);
}

Result<FillOutcome> accept_futures_fill(db::LedgerDb& db, const PendingTxn& row, const Date& date) {
  if (!row.security) return CoreError::invalid("a futures fill needs its contract");
  ASSIGN_OR_RETURN(invest::Security security,
                   invest::ensure_security(db, *row.security, row.symbol, std::string("Future")));
  if (!row.quantity_e8 || *row.quantity_e8 == 0) return CoreError::invalid("a futures fill needs the contracts");
  const std::int64_t quantity = *row.quantity_e8;
  const std::int64_t commission = row.fees && *row.fees > 0 ? *row.fees : 0;
  const std::string day = ledger::format_date(date);
  ASSIGN_OR_RETURN(FuturesCategories categories, futures_income_category(db));

  std::string_view time = row.description;
  if (std::size_t at = time.rfind(kSeparator); at != std::string_view::npos) time = time.substr(at + kSeparator.size());

  if (is_order_time(time)) {
    ASSIGN_OR_RETURN(
        std::vector<std::string> candidates,
        db.query_all(
            "SELECT t.id FROM transactions t WHERE t.source = ?1 AND t.date = ?2 AND t.memo IS NOT NULL "
            "AND length(CAST(t.memo AS BLOB)) > length(CAST(?3 AS BLOB)) "
            "AND substr(CAST(t.memo AS BLOB), -length(CAST(?3 AS BLOB))) = CAST(?3 AS BLOB) "
            "AND EXISTS (SELECT 1 FROM postings p WHERE p.transaction_id = t.id AND p.account_id = ?4 "
            "  AND p.security_id = ?5 AND p.price_e6 IS ?6 AND p.quantity_e8 IS NOT NULL "
            "  AND (p.quantity_e8 > 0) = (?7 > 0)) "
            "AND EXISTS (SELECT 1 FROM imported_ids i "
            "  JOIN fill_orders f1 ON f1.source = i.source AND f1.native_id = i.native_id "
            "  JOIN fill_orders f2 ON f2.source = ?1 AND f2.native_id = ?8 AND f2.order_id = f1.order_id "
            "  WHERE i.transaction_id = t.id AND i.source = ?1) "
            "ORDER BY t.rowid",
            db::read_text0, row.source, day, std::string(time), row.account_id, security.id, row.price_e6, quantity,
            row.native_id));
    for (const std::string& c : candidates) {
      ASSIGN_OR_RETURN(std::optional<FillEntry> f, read_fill_entry(db, c, row.account_id, categories));
      if (!f || f->any_reconciled) continue;
      ASSIGN_OR_RETURN(ledger::TransactionDetail old, ledger::load_transaction(db, c));
      ledger::TransactionRecord t;
      t.date = date;
      t.payee = old.payee;
      t.action = old.action;
      t.memo = restate_fill_memo(old.memo, f->quantity_e8 + quantity);
      ASSIGN_OR_RETURN(t.postings, futures_fill_postings(db, row.account_id, security.id, f->quantity_e8 + quantity,
                                                         row.price_e6, f->realized + row.amount,
                                                         f->commission + commission, ledger::ClearedStatus::None,
                                                         ledger::ClearedStatus::None));
      TRY(ledger::update_transaction(db, c, t));
      TRY(mark_as_download(db, c, row));
      return FillOutcome{c, true};
    }
  }

  ledger::TransactionRecord t;
  t.date = date;
  t.payee = row.payee;
  std::string_view memo = ledger::trim_text(row.description);
  if (!memo.empty()) t.memo = std::string(memo);
  t.action = quantity > 0 ? "Buy" : "Sell";
  ASSIGN_OR_RETURN(t.postings, futures_fill_postings(db, row.account_id, security.id, quantity, row.price_e6,
                                                     row.amount, commission, ledger::ClearedStatus::None,
                                                     ledger::ClearedStatus::None));
  ASSIGN_OR_RETURN(std::string id, ledger::insert_transaction(db, t));
  TRY(mark_as_download(db, id, row));
  return FillOutcome{id, false};
}

Result<void> take_fill_out(db::LedgerDb& db, const std::string& transaction_id, const PendingTxn& row) {
  ASSIGN_OR_RETURN(FuturesCategories categories, futures_income_category(db));
  ASSIGN_OR_RETURN(std::optional<FillEntry> f, read_fill_entry(db, transaction_id, row.account_id, categories));
  if (!f) return Ok();  // the entry is no fill any more: only the row goes back to the queue
  ASSIGN_OR_RETURN(ledger::TransactionDetail old, ledger::load_transaction(db, transaction_id));
  const std::int64_t fees = row.fees && *row.fees > 0 ? *row.fees : 0;
  ledger::TransactionRecord t;
  t.date = old.date;
  t.num = old.num;
  t.payee = old.payee;
  t.memo = old.memo;
  t.action = old.action;
  ASSIGN_OR_RETURN(t.postings,
                   futures_fill_postings(db, row.account_id, f->security_id, f->quantity_e8 - row.quantity_e8.value_or(0),
                                         f->price_e6, f->realized - row.amount, f->commission - fees,
                                         status_of(f->quantity_status),
                                         f->cash_cleared ? ledger::ClearedStatus::Cleared : ledger::ClearedStatus::None));
  return ledger::update_transaction(db, transaction_id, t);
}

// ---- merging fills already booked ----

namespace {

struct BrokerEntry {
  std::string id;
  std::string date;
  std::string time;
  std::string orders;
};

struct GroupKey {
  std::string date;
  std::string security_id;
  bool bought = false;
  std::optional<std::int64_t> price_e6;
  std::string time;
  std::string tail;  // order ids with a memo time, else the entry's own id
  bool operator<(const GroupKey& o) const {
    return std::tie(date, security_id, bought, price_e6, time, tail) <
           std::tie(o.date, o.security_id, o.bought, o.price_e6, o.time, o.tail);
  }
};

struct Fill {
  std::string id;
  FillEntry entry;
};

Result<void> merge_fill_groups(db::LedgerDb& db, const std::string& account_id,
                               const std::vector<std::vector<Fill>>& groups) {
  for (const std::vector<Fill>& group : groups) {
    const Fill& first = group.front();
    ASSIGN_OR_RETURN(ledger::TransactionDetail head, ledger::load_transaction(db, first.id));
    ASSIGN_OR_RETURN(std::optional<std::string> external,
                     db.query_one("SELECT external_id FROM transactions WHERE id = ?1", db::read_opt_text0, first.id));
    std::int64_t quantity = 0, realized = 0, commission = 0;
    bool quantity_cleared = true, cash_cleared = true;
    for (const Fill& f : group) {
      quantity += f.entry.quantity_e8;
      realized += f.entry.realized;
      commission += f.entry.commission;
      quantity_cleared = quantity_cleared && f.entry.quantity_status != 0;
      cash_cleared = cash_cleared && f.entry.cash_cleared;
    }
    ledger::TransactionRecord t;
    t.date = head.date;
    t.payee = head.payee;
    t.action = head.action;
    if (head.memo) t.memo = restate_fill_memo(std::string(ledger::trim_text(*head.memo)), quantity);
    t.source = "ibkr";
    t.external_id = external;
    ASSIGN_OR_RETURN(t.postings,
                     futures_fill_postings(db, account_id, first.entry.security_id, quantity, first.entry.price_e6,
                                           realized, commission,
                                           quantity_cleared ? ledger::ClearedStatus::Cleared : ledger::ClearedStatus::None,
                                           cash_cleared ? ledger::ClearedStatus::Cleared : ledger::ClearedStatus::None));
    ASSIGN_OR_RETURN(std::string merged, ledger::insert_transaction(db, t));
    ASSIGN_OR_RETURN(std::optional<std::string> quantity_posting,
                     db.query_opt("SELECT id FROM postings WHERE transaction_id = ?1 AND quantity_e8 IS NOT NULL "
                                  "ORDER BY seq LIMIT 1",
                                  db::read_text0, merged));
    if (!quantity_posting) return CoreError::invalid("the merged fill has no quantity posting");
    bool flagged = false;
    for (const Fill& f : group) {
      ASSIGN_OR_RETURN(std::int64_t flag,
                       db.query_one("SELECT flagged FROM transactions WHERE id = ?1", db::read_int0, f.id));
      flagged = flagged || flag != 0;
      TRY(db.execute("UPDATE imported_ids SET transaction_id = ?2 WHERE transaction_id = ?1", f.id, merged));
      TRY(db.execute("UPDATE pending_txns SET match_posting_id = ?2 WHERE match_posting_id IN "
                     "(SELECT id FROM postings WHERE transaction_id = ?1)",
                     f.id, *quantity_posting));
      TRY(ledger::delete_transaction(db, f.id));
    }
    if (flagged) TRY(db.execute("UPDATE transactions SET flagged = 1 WHERE id = ?1", merged));
  }
  return Ok();
}

}  // namespace

Result<FillMergeReport> merge_fills(db::LedgerDb& db, const std::string& account_id, bool write) {
  ASSIGN_OR_RETURN(FuturesCategories categories, futures_income_category(db));
  ASSIGN_OR_RETURN(
      std::vector<BrokerEntry> entries,
      db.query_all("SELECT t.id, t.date, t.memo, "
                   "(SELECT group_concat(order_id, ',') FROM (SELECT DISTINCT f.order_id FROM imported_ids i "
                   "  JOIN fill_orders f ON f.source = i.source AND f.native_id = i.native_id "
                   "  WHERE i.transaction_id = t.id AND i.source = t.source ORDER BY f.order_id)) "
                   "FROM transactions t WHERE t.source = 'ibkr' AND EXISTS (SELECT 1 FROM postings p "
                   "  WHERE p.transaction_id = t.id AND p.account_id = ?1 AND p.quantity_e8 IS NOT NULL "
                   "  AND p.amount = 0) ORDER BY t.date, t.rowid",
                   [](const db::Statement& r) -> Result<BrokerEntry> {
                     BrokerEntry e;
                     ASSIGN_OR_RETURN(e.id, r.text(0));
                     ASSIGN_OR_RETURN(e.date, r.text(1));
                     ASSIGN_OR_RETURN(std::optional<std::string> memo, r.opt_text(2));
                     e.time = memo_time(memo);
                     ASSIGN_OR_RETURN(std::optional<std::string> orders, r.opt_text(3));
                     e.orders = orders.value_or("");
                     return e;
                   },
                   account_id));
  FillMergeReport report;
  std::map<GroupKey, std::vector<Fill>> groups;
  for (const BrokerEntry& e : entries) {
    ASSIGN_OR_RETURN(std::optional<FillEntry> f, read_fill_entry(db, e.id, account_id, categories));
    if (!f) continue;
    if (f->any_reconciled) {
      ++report.reconciled_skipped;
      continue;
    }
    GroupKey key{e.date, f->security_id, f->quantity_e8 > 0, f->price_e6, e.time, e.time.empty() ? e.id : e.orders};
    groups[key].push_back(Fill{e.id, *f});
  }
  std::vector<std::vector<Fill>> chosen;
  for (auto& [key, fills] : groups) {
    if (fills.size() >= 2 || (fills.size() == 1 && fills.front().entry.cash_postings >= 2)) {
      report.fills_before += fills.size();
      ++report.orders_after;
      chosen.push_back(std::move(fills));
    }
  }
  if (!write) return report;
  TRY(ledger::prepare_amount_checks(db));
  TRY(db::with_savepoint(db, "merge_fills", [&]() { return merge_fill_groups(db, account_id, chosen); }));
  return report;
}

}  // namespace tessary::connect
