// Reinvested dividends told twice; see connect/reinvest.h.
//
// Both runs read every candidate before changing anything, then walk them in date order:
//   settle_pending        pass 1 deletes share-less copies, pass 2 turns reinvestments whose
//                         dividend came separately into purchases; pass 2 skips what pass 1 deleted.
//   repair_transactions   one savepoint; each booked transaction is changed at most once, so a
//                         reinvestment with two share postings is neither deleted twice (which
//                         failed NotFound and undid the whole run at every opening) nor counted as
//                         two purchases.
#include "core/connect/reinvest.h"

#include <chrono>
#include <limits>
#include <unordered_set>
#include <vector>

#include "core/connect/queue.h"
#include "core/invest/securities.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"
#include "core/money/amounts.h"

namespace tessary::connect::reinvest {
namespace {

// How far either side of a date a separately told dividend is looked for.
constexpr int kWindowDays = 5;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The trimmed text, or none when absent or blank.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = ledger::trim_text(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Result<PendingInvestRow> read_pending_row(const db::Statement& r) {
  PendingInvestRow row;
  ASSIGN_OR_RETURN(row.id, r.text(0));
  ASSIGN_OR_RETURN(row.source, r.text(1));
  ASSIGN_OR_RETURN(row.native_id, r.text(2));
  ASSIGN_OR_RETURN(row.account_id, r.text(3));
  ASSIGN_OR_RETURN(row.date, r.text(4));
  ASSIGN_OR_RETURN(row.amount, r.integer(5));
  ASSIGN_OR_RETURN(row.security, r.opt_text(6));
  ASSIGN_OR_RETURN(row.symbol, r.opt_text(7));
  ASSIGN_OR_RETURN(row.quantity_e8, r.opt_integer(8));
  ASSIGN_OR_RETURN(row.action, r.text(9));
  return row;
}

// Whether the ledger books the purchase a share-less queued item copies: a 'Buy' or 'ReinvDiv'
// the same day with shares in the account and security, paid with the item's amount.
Result<bool> purchase_booked(db::LedgerDb& db, const PendingInvestRow& r) {
  ASSIGN_OR_RETURN(std::optional<std::string> security, resolve_security(db, r.security, r.symbol));
  if (!security) return false;
  // No booked amount is the negation of the most negative 64-bit amount.
  if (r.amount == std::numeric_limits<std::int64_t>::min()) return false;
  ASSIGN_OR_RETURN(auto found,
                   db.query_opt("SELECT 1 FROM postings p JOIN transactions t ON t.id = p.transaction_id "
                                "WHERE p.account_id = ?1 AND p.security_id = ?2 AND p.quantity_e8 > 0 "
                                "AND p.amount = ?3 AND t.date = ?4 AND t.action IN ('Buy', 'ReinvDiv') LIMIT 1",
                                db::read_int0, r.account_id, *security, -r.amount, r.date));
  return found.has_value();
}

// Whether the queue holds the dividend of a reinvestment: a 'Div' of the account within the
// window, not skipped, naming the same symbol or security name (ASCII case ignored).
Result<bool> dividend_queued_near(db::LedgerDb& db, const PendingInvestRow& r,
                                  const std::pair<std::string, std::string>& window,
                                  const std::optional<std::string>& symbol, const std::optional<std::string>& name) {
  ASSIGN_OR_RETURN(auto found,
                   db.query_opt("SELECT 1 FROM pending_txns WHERE kind = 'invest' AND action = 'Div' "
                                "AND account_id = ?1 AND state <> 'skipped' AND date >= ?2 AND date <= ?3 "
                                "AND ((?4 IS NOT NULL AND lower(symbol) = lower(?4)) "
                                "OR (?5 IS NOT NULL AND lower(security) = lower(?5))) LIMIT 1",
                                db::read_int0, r.account_id, window.first, window.second, symbol, name));
  return found.has_value();
}

// One booked share posting of a Plaid reinvestment.
struct ReinvestPosting {
  std::string transaction_id;
  std::string date;
  std::string account_id;
  std::string security_id;
  std::int64_t amount = 0;
  std::int64_t quantity_e8 = 0;
};

Result<ReinvestPosting> read_reinvest_posting(const db::Statement& r) {
  ReinvestPosting p;
  ASSIGN_OR_RETURN(p.transaction_id, r.text(0));
  ASSIGN_OR_RETURN(p.date, r.text(1));
  ASSIGN_OR_RETURN(p.account_id, r.text(2));
  ASSIGN_OR_RETURN(p.security_id, r.text(3));
  ASSIGN_OR_RETURN(p.amount, r.integer(4));
  ASSIGN_OR_RETURN(p.quantity_e8, r.integer(5));
  return p;
}

// The reinvestment becomes a purchase paid from the account's cash: its category postings move
// into the investment account. The move changes two accounts' totals, so both are range-checked.
Result<void> make_purchase(db::LedgerDb& db, const ReinvestPosting& c) {
  ASSIGN_OR_RETURN(std::vector<std::string> moved,
                   db.query_all("SELECT DISTINCT p.account_id FROM postings p JOIN accounts a ON a.id = p.account_id "
                                "WHERE p.transaction_id = ?1 AND p.quantity_e8 IS NULL "
                                "AND a.kind IN ('income', 'expense')",
                                db::read_text0, c.transaction_id));
  TRY(db.execute("UPDATE postings SET account_id = ?2 WHERE transaction_id = ?1 AND quantity_e8 IS NULL "
                 "AND account_id IN (SELECT id FROM accounts WHERE kind IN ('income', 'expense'))",
                 c.transaction_id, c.account_id));
  TRY(db.execute("UPDATE transactions SET action = 'Buy' WHERE id = ?1", c.transaction_id));
  if (!moved.empty()) {
    moved.push_back(c.account_id);
    TRY(ledger::check_balances_in_range(db, moved));
  }
  return Ok();
}

// Whether another transaction of the day books the purchase a share-less copy repeats.
Result<bool> purchase_booked_elsewhere(db::LedgerDb& db, const ReinvestPosting& c) {
  ASSIGN_OR_RETURN(auto found,
                   db.query_opt("SELECT 1 FROM postings p JOIN transactions t ON t.id = p.transaction_id "
                                "WHERE t.id <> ?1 AND t.action IN ('Buy', 'ReinvDiv') AND t.date = ?2 "
                                "AND p.account_id = ?3 AND p.security_id = ?4 AND p.quantity_e8 > 0 "
                                "AND p.amount = ?5 LIMIT 1",
                                db::read_int0, c.transaction_id, c.date, c.account_id, c.security_id, c.amount));
  return found.has_value();
}

Result<ReinvestCounts> repair_candidates(db::LedgerDb& db, const std::vector<ReinvestPosting>& candidates) {
  ReinvestCounts counts;
  std::unordered_set<std::string> changed;
  for (const ReinvestPosting& c : candidates) {
    if (changed.contains(c.transaction_id)) continue;
    if (c.quantity_e8 != 0) {
      ASSIGN_OR_RETURN(bool dividend, dividend_booked_near(db, c.account_id, c.security_id, c.date, c.transaction_id));
      if (!dividend) continue;
      TRY(make_purchase(db, c));
      ++counts.purchases;
    } else {
      ASSIGN_OR_RETURN(bool booked, purchase_booked_elsewhere(db, c));
      if (!booked) continue;
      TRY(ledger::delete_transaction(db, c.transaction_id));
      TRY(db.execute("UPDATE imported_ids SET transaction_id = NULL WHERE transaction_id = ?1", c.transaction_id));
      ++counts.removed;
    }
    changed.insert(c.transaction_id);
  }
  return counts;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> date_window(std::string_view date) {
  if (date.size() < 10) return std::nullopt;
  // A tenth byte followed by a continuation byte ends inside a character.
  if (date.size() > 10 && (static_cast<unsigned char>(date[10]) & 0xC0) == 0x80) return std::nullopt;
  auto day = ledger::parse_date(date.substr(0, 10));
  if (!day.ok()) return std::nullopt;
  const std::chrono::sys_days at(*day);
  const Date from{at - std::chrono::days(kWindowDays)};
  const Date to{at + std::chrono::days(kWindowDays)};
  // Dates outside four-digit years would not compare as texts.
  if (int(from.year()) < 0 || int(to.year()) > 9999) return std::nullopt;
  return std::pair(ledger::format_date(from), ledger::format_date(to));
}

bool same_instrument(const PendingInvestRow& a, const PendingInvestRow& b) {
  const auto sa = trimmed(a.symbol);
  const auto sb = trimmed(b.symbol);
  if (sa && sb) return equal_ignoring_case(*sa, *sb);
  if (!a.security || !b.security) return false;
  return equal_ignoring_case(ledger::trim_text(*a.security), ledger::trim_text(*b.security));
}

Result<std::optional<std::string>> resolve_security(db::LedgerDb& db, const std::optional<std::string>& name,
                                                    const std::optional<std::string>& symbol) {
  if (const auto n = trimmed(name)) {
    ASSIGN_OR_RETURN(std::optional<invest::Security> found, invest::find_security_by_name(db, *n));
    if (found) return std::optional<std::string>(found->id);
  }
  if (const auto s = trimmed(symbol)) {
    ASSIGN_OR_RETURN(std::optional<invest::Security> found, invest::find_security_by_symbol(db, *s));
    if (found) return std::optional<std::string>(found->id);
  }
  return std::optional<std::string>();
}

Result<bool> dividend_booked_near(db::LedgerDb& db, std::string_view account_id, std::string_view security_id,
                                  std::string_view date, const std::optional<std::string>& leave_out) {
  const auto window = date_window(date);
  if (!window) return false;
  ASSIGN_OR_RETURN(auto found,
                   db.query_opt("SELECT 1 FROM postings p JOIN transactions t ON t.id = p.transaction_id "
                                "WHERE p.account_id = ?1 AND p.security_id = ?2 AND p.quantity_e8 IS NULL "
                                "AND t.action = 'Div' AND t.date >= ?3 AND t.date <= ?4 "
                                "AND (?5 IS NULL OR t.id <> ?5) LIMIT 1",
                                db::read_int0, account_id, security_id, window->first, window->second, leave_out));
  return found.has_value();
}

Result<ReinvestCounts> settle_pending(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<PendingInvestRow> rows,
                   db.query_all("SELECT id, source, native_id, account_id, date, amount, security, symbol, "
                                "quantity_e8, action FROM pending_txns WHERE kind = 'invest' "
                                "AND action IN ('ReinvDiv', 'Buy') AND state <> 'skipped' ORDER BY date, rowid",
                                read_pending_row));
  ReinvestCounts counts;
  std::unordered_set<std::string> deleted;

  // Pass 1: share-less copies of a purchase that waits with shares or is booked.
  for (const PendingInvestRow& r : rows) {
    if (r.quantity_e8.value_or(0) != 0) continue;
    bool duplicate = false;
    for (const PendingInvestRow& s : rows) {
      if (s.id != r.id && s.account_id == r.account_id && s.date == r.date && s.amount == r.amount &&
          s.quantity_e8.value_or(0) > 0 && same_instrument(r, s)) {
        duplicate = true;
        break;
      }
    }
    ASSIGN_OR_RETURN(bool booked, purchase_booked(db, r));
    if (!duplicate && !booked) continue;
    TRY(db.execute("DELETE FROM pending_txns WHERE id = ?1", r.id));
    TRY(record_imported_id(db, r.source, r.native_id, std::nullopt));
    // Rows that took the deleted item for their transfer's other side look again.
    TRY(clear_counterpart_refs(db, r.id));
    deleted.insert(r.id);
    ++counts.removed;
  }

  // Pass 2: reinvestments whose dividend came as an item of its own.
  for (const PendingInvestRow& r : rows) {
    if (r.action != "ReinvDiv" || deleted.contains(r.id)) continue;
    const auto window = date_window(r.date);
    const auto symbol = trimmed(r.symbol);
    const auto name = trimmed(r.security);
    bool dividend = false;
    if (window && (symbol || name)) {
      ASSIGN_OR_RETURN(dividend, dividend_queued_near(db, r, *window, symbol, name));
    }
    if (!dividend) {
      ASSIGN_OR_RETURN(std::optional<std::string> security, resolve_security(db, r.security, r.symbol));
      if (!security) continue;
      ASSIGN_OR_RETURN(dividend, dividend_booked_near(db, r.account_id, *security, r.date, std::nullopt));
    }
    if (!dividend) continue;
    TRY(db.execute("UPDATE pending_txns SET action = 'Buy', match_note = COALESCE(match_note, ?2) WHERE id = ?1",
                   r.id, std::string(kPurchaseNote)));
    ++counts.purchases;
  }
  return counts;
}

Result<ReinvestCounts> repair_transactions(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<ReinvestPosting> candidates,
                   db.query_all("SELECT p.transaction_id, t.date, p.account_id, p.security_id, p.amount, p.quantity_e8 "
                                "FROM transactions t JOIN postings p ON p.transaction_id = t.id "
                                "WHERE t.source = 'plaid' AND t.action = 'ReinvDiv' "
                                "AND p.security_id IS NOT NULL AND p.quantity_e8 IS NOT NULL "
                                "AND NOT EXISTS (SELECT 1 FROM postings r WHERE r.transaction_id = t.id "
                                "AND r.status = 'R') ORDER BY t.date, t.id, p.seq",
                                read_reinvest_posting));
  if (candidates.empty()) return ReinvestCounts{};
  TRY(ledger::prepare_amount_checks(db));
  ASSIGN_OR_RETURN(const bool outermost, db::open_savepoint(db, "reinvest_repair"));
  auto counts = repair_candidates(db, candidates);
  if (!counts.ok()) {
    TRY(db::roll_back_savepoint(db, "reinvest_repair", outermost));
    return counts;
  }
  TRY(db::release_savepoint(db, "reinvest_repair", outermost));
  return counts;
}

}  // namespace tessary::connect::reinvest
