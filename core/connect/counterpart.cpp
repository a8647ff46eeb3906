// The transfer counterpart finder; see connect/counterpart.h.
#include "core/connect/counterpart.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "core/base/ordering.h"
#include "core/connect/cash_match.h"
#include "core/connect/queue.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::connect {
namespace {

// Words banks put in the text of a transfer or a card payment.
constexpr std::array<std::string_view, 24> kTransferWords = {
    "transfer",     "xfer",          "tfr",        "payment thank", "thank you",      "online banking",
    "online pmt",   "online payment", "autopay",   "auto pay",      "auto-pay",       "epay",
    "e-pay",        "payment to",    "payment from", "pymt",        "internet pmt",   "mobile payment",
    "web pmt",      "cardmember",    "automatic payment", "ach pmt", "ach payment",   "bill pay"};

const std::string kJoinsOne = " \xC2\xB7 accepting joins them into one transfer";
const std::string kJoinsEither = " \xC2\xB7 accepting either joins them into one transfer";

// The pieces of a name between characters that are neither letters nor digits.
std::vector<std::string> name_pieces(std::string_view name) {
  std::vector<std::string> out;
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  icu::UnicodeString piece;
  auto flush = [&] {
    if (piece.isEmpty()) return;
    std::string text;
    piece.toUTF8String(text);
    out.push_back(std::move(text));
    piece.remove();
  };
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    if (u_isalnum(c)) {
      piece.append(c);
    } else {
      flush();
    }
    i = s.moveIndex32(i, 1);
  }
  flush();
  return out;
}

struct Found {
  std::string id;       // posting or row
  std::string date;
  std::string account_id;
  std::string account_name;
  std::string payee;    // register candidates only
};

Result<Found> read_found(const db::Statement& r) {
  Found f;
  ASSIGN_OR_RETURN(f.id, r.text(0));
  ASSIGN_OR_RETURN(f.date, r.text(1));
  ASSIGN_OR_RETURN(f.account_id, r.text(2));
  ASSIGN_OR_RETURN(f.account_name, r.text(3));
  ASSIGN_OR_RETURN(f.payee, r.text(4));
  return f;
}

// The other side already in the register: a two-posting entry against a category. The accounts
// are listed first, and in each the window's days are walked in the account-date index, which
// carries the amount, so only postings of exactly the amount are read from the table. Looking the
// amount up by status instead costs three look-ups in every account and a table read for the date
// of every posting of that amount the account ever had. Of postings on the same day, the account
// and then the posting id decide, so the choice does not depend on the index read. The two claims
// a row can hold on a posting are asked apart, each through its own index.
const std::string kRegisterSql =
    "SELECT po.id, po.date, po.account_id, a.name, COALESCE(py.name, '') "
    "FROM accounts a CROSS JOIN postings po INDEXED BY postings_account_date_cash ON po.account_id = a.id "
    "JOIN transactions t ON t.id = po.transaction_id LEFT JOIN payees py ON py.id = t.payee_id "
    "WHERE a.id <> ?1 AND a.kind NOT IN ('income', 'expense', 'equity') AND a.currency = ?2 "
    "AND po.amount = ?3 AND po.date BETWEEN ?4 AND ?5 "
    "AND (SELECT COUNT(*) FROM postings x WHERE x.transaction_id = po.transaction_id) = 2 "
    "AND EXISTS (SELECT 1 FROM postings o JOIN accounts oa ON oa.id = o.account_id "
    "  WHERE o.transaction_id = po.transaction_id AND o.id <> po.id AND oa.kind IN ('income', 'expense')) "
    "AND NOT EXISTS (SELECT 1 FROM pending_txns q WHERE q.counterpart_posting_id = po.id) "
    "AND NOT EXISTS (SELECT 1 FROM pending_txns q WHERE q.match_posting_id = po.id) "
    "ORDER BY abs(julianday(po.date) - julianday(?6)), po.date, po.account_id, po.id LIMIT 1";

// The other side still waiting in the queue.
const std::string kQueuedSql =
    "SELECT q.id, q.date, q.account_id, a.name, '' FROM pending_txns q JOIN accounts a ON a.id = q.account_id "
    "WHERE q.id <> ?7 AND q.account_id <> ?1 AND a.kind NOT IN ('income', 'expense', 'equity') "
    "AND a.currency = ?2 AND q.kind = 'cash' AND q.state = 'new' AND q.amount = ?3 "
    "AND q.date BETWEEN ?4 AND ?5 AND q.match_posting_id IS NULL AND q.counterpart_posting_id IS NULL "
    "AND q.counterpart_pending_id IS NULL AND q.counterpart_declined = 0 "
    "ORDER BY abs(julianday(q.date) - julianday(?6)), q.date LIMIT 1";

// The register side for many rows: kRegisterSql over date ranges and a list of amounts.
const std::string kRegisterBatchSql =
    "SELECT po.id, po.date, po.account_id, a.name, COALESCE(py.name, ''), po.amount "
    "FROM postings po INDEXED BY postings_account_date_cash JOIN accounts a ON a.id = po.account_id "
    "JOIN transactions t ON t.id = po.transaction_id LEFT JOIN payees py ON py.id = t.payee_id "
    "WHERE po.account_id IN (SELECT c.id FROM accounts c WHERE c.id <> ?1 "
    "  AND c.kind NOT IN ('income', 'expense', 'equity') AND c.currency = ?2) "
    "AND po.account_id <> ?1 AND a.kind NOT IN ('income', 'expense', 'equity') AND a.currency = ?2 "
    "AND po.date BETWEEN ?3 AND ?4 AND po.amount IN (SELECT value FROM json_each(?5)) "
    "AND (SELECT COUNT(*) FROM postings x WHERE x.transaction_id = po.transaction_id) = 2 "
    "AND EXISTS (SELECT 1 FROM postings o JOIN accounts oa ON oa.id = o.account_id "
    "  WHERE o.transaction_id = po.transaction_id AND o.id <> po.id AND oa.kind IN ('income', 'expense')) "
    "AND NOT EXISTS (SELECT 1 FROM pending_txns q WHERE q.counterpart_posting_id = po.id "
    "  OR q.match_posting_id = po.id)";

// The amounts (from the list ?3) of the rows kQueuedSql could choose for a row of account ?1 in
// currency ?2, at any date. The list is walked and each amount looked up in the queue's amount
// index: a file's thousands of amounts cost more to gather into a temporary index first.
const std::string kWaitingAmountsSql =
    "SELECT DISTINCT q.amount FROM json_each(?3) j CROSS JOIN pending_txns q ON q.amount = j.value "
    "JOIN accounts a ON a.id = q.account_id "
    "WHERE q.account_id <> ?1 "
    "AND a.kind NOT IN ('income', 'expense', 'equity') AND a.currency = ?2 AND q.kind = 'cash' AND q.state = 'new' "
    "AND q.match_posting_id IS NULL AND q.counterpart_posting_id IS NULL AND q.counterpart_pending_id IS NULL "
    "AND q.counterpart_declined = 0";

// The window around the row's date, both ends included.
std::pair<std::string, std::string> window_of(const Date& date) {
  const std::chrono::sys_days day{date};
  return {ledger::format_date(Date{day - std::chrono::days{kCounterpartWindowDays}}),
          ledger::format_date(Date{day + std::chrono::days{kCounterpartWindowDays}})};
}

// Proposes the register posting `entry` as the row's other side.
Result<void> propose_entry(db::LedgerDb& db, const NewCashRow& row, const Found& entry) {
  ASSIGN_OR_RETURN(std::vector<std::string> masks,
                   db.query_all("SELECT mask FROM link_accounts WHERE account_id = ?1 AND mask IS NOT NULL",
                                db::read_text0, entry.account_id));
  std::string note = mentions_transfer(row.description, entry.account_name, masks)
                         ? "looks like the other side of"
                         : "same amount the other way, probably the other side of";
  note += " your " + short_date(entry.date) + " entry in " + entry.account_name;
  if (!ledger::trim_text(entry.payee).empty()) note += " (" + entry.payee + ")";
  note += kJoinsOne;
  TRY(db.execute("UPDATE pending_txns SET counterpart_posting_id = ?2, match_note = ?3, category_id = ?4 WHERE id = ?1",
                 row.id, entry.id, note, entry.account_id));
  return Ok();
}

// Pairs the row with a waiting row of another account when there is one.
Result<bool> pair_with_queued_row(db::LedgerDb& db, const NewCashRow& row, const std::string& from,
                                  const std::string& to) {
  ASSIGN_OR_RETURN(std::optional<Found> queued, db.query_opt(kQueuedSql, read_found, row.account_id, row.currency,
                                                             -row.amount, from, to, row.date, row.id));
  if (!queued) return false;
  auto note_for = [](const std::string& date, const std::string& account) {
    return "looks like the other side of the " + short_date(date) + " download waiting in " + account + kJoinsEither;
  };
  TRY(db.execute("UPDATE pending_txns SET counterpart_pending_id = ?2, match_note = ?3, category_id = ?4 WHERE id = ?1",
                 row.id, queued->id, note_for(queued->date, queued->account_name), queued->account_id));
  TRY(db.execute("UPDATE pending_txns SET counterpart_pending_id = ?2, match_note = ?3, category_id = ?4 WHERE id = ?1",
                 queued->id, row.id, note_for(row.date, row.account_name), row.account_id));
  return true;
}

}  // namespace

bool mentions_transfer(std::string_view description, std::string_view account_name,
                       const std::vector<std::string>& masks) {
  const std::string text = ordering::lowercase_key(description);
  for (std::string_view word : kTransferWords) {
    if (text.find(word) != std::string::npos) return true;
  }
  for (const std::string& piece : name_pieces(account_name)) {
    if (piece.size() >= 4 && text.find(ordering::lowercase_key(piece)) != std::string::npos) return true;
  }
  for (const std::string& mask : masks) {
    if (mask.size() >= 4 && text.find(mask) != std::string::npos) return true;
  }
  return false;
}

Result<std::optional<NewCashRow>> load_counterpart_seeker(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(PendingTxn row, load_pending(db, id));
  if (row.kind != "cash" || row.state != "new" || row.amount == 0 || row.match_posting_id ||
      row.counterpart_posting_id || row.counterpart_pending_id) {
    return std::optional<NewCashRow>();
  }
  ASSIGN_OR_RETURN(std::optional<PendingFlags> flags, read_pending_flags(db, id));
  if (flags && flags->counterpart_declined) return std::optional<NewCashRow>();
  NewCashRow known{row.id, row.account_id, row.account_name, "", row.date, row.amount, row.description};
  ASSIGN_OR_RETURN(known.currency,
                   db.query_one("SELECT currency FROM accounts WHERE id = ?1", db::read_text0, row.account_id));
  return std::optional<NewCashRow>(std::move(known));
}

Result<bool> find_transfer_counterpart(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(std::optional<NewCashRow> row, load_counterpart_seeker(db, id));
  if (!row) return false;
  return find_counterpart_of_new_row(db, *row);
}

Result<bool> find_counterpart_of_new_row(db::LedgerDb& db, const NewCashRow& row) {
  if (row.amount == 0) return false;
  TRY(ensure_match_indexes(db));
  ASSIGN_OR_RETURN(Date date, ledger::parse_date(row.date));
  const auto [from, to] = window_of(date);
  ASSIGN_OR_RETURN(std::optional<Found> entry,
                   db.query_opt(kRegisterSql, read_found, row.account_id, row.currency, -row.amount, from, to, row.date));
  if (entry) {
    TRY(propose_entry(db, row, *entry));
    return true;
  }
  return pair_with_queued_row(db, row, from, to);
}

Result<CounterpartCandidates> load_counterpart_candidates(db::LedgerDb& db, std::string_view account_id,
                                                          std::string_view currency, const std::vector<Date>& days,
                                                          const std::vector<std::int64_t>& amounts) {
  TRY(ensure_match_indexes(db));
  CounterpartCandidates out;
  out.account_id = std::string(account_id);
  std::vector<std::int64_t> sought;
  for (std::int64_t a : amounts) {
    if (a != 0) sought.push_back(-a);
  }
  if (sought.empty()) return out;
  const std::string list = json_amounts(sought);
  for (const auto& [from, to] : covering_ranges(days, kCounterpartWindowDays)) {
    ASSIGN_OR_RETURN(
        auto rows,
        db.query_all(
            kRegisterBatchSql,
            [](const db::Statement& r) -> Result<std::pair<std::int64_t, CounterpartCandidate>> {
              CounterpartCandidate c;
              ASSIGN_OR_RETURN(c.posting_id, r.text(0));
              ASSIGN_OR_RETURN(c.date, r.text(1));
              ASSIGN_OR_RETURN(c.account_id, r.text(2));
              ASSIGN_OR_RETURN(c.account_name, r.text(3));
              ASSIGN_OR_RETURN(c.payee, r.text(4));
              ASSIGN_OR_RETURN(std::int64_t amount, r.integer(5));
              ASSIGN_OR_RETURN(Date posted, ledger::parse_date(c.date));
              c.day = std::chrono::sys_days{posted};
              return std::make_pair(amount, std::move(c));
            },
            account_id, currency, ledger::format_date(from), ledger::format_date(to), list));
    for (auto& [amount, c] : rows) out.by_amount[amount].push_back(std::move(c));
  }
  ASSIGN_OR_RETURN(std::vector<std::int64_t> waiting,
                   db.query_all(kWaitingAmountsSql, db::read_int0, account_id, currency, list));
  out.waiting_amounts.insert(waiting.begin(), waiting.end());
  return out;
}

Result<bool> find_counterpart_of_new_row(db::LedgerDb& db, const NewCashRow& row,
                                         const CounterpartCandidates& register_side, BatchClaims& claims,
                                         const std::function<Result<void>()>& before_queue_use) {
  if (row.amount == 0) return false;
  ASSIGN_OR_RETURN(Date date, ledger::parse_date(row.date));
  const std::chrono::sys_days day{date};
  const CounterpartCandidate* best = nullptr;
  int best_days = 0;
  if (auto found = register_side.by_amount.find(-row.amount); found != register_side.by_amount.end()) {
    for (const CounterpartCandidate& c : found->second) {
      const int days = static_cast<int>(std::abs((c.day - day).count()));
      if (days > kCounterpartWindowDays || claims.matched.contains(c.posting_id) ||
          claims.counterparts.contains(c.posting_id)) {
        continue;
      }
      // The order kRegisterSql gives: distance, date, account, posting.
      if (!best || std::tie(days, c.date, c.account_id, c.posting_id) <
                       std::tie(best_days, best->date, best->account_id, best->posting_id)) {
        best = &c;
        best_days = days;
      }
    }
  }
  const bool asks_queue = best || register_side.waiting_amounts.contains(-row.amount);
  if (asks_queue && before_queue_use) TRY(before_queue_use());
  if (best) {
    TRY(propose_entry(db, row, Found{best->posting_id, best->date, best->account_id, best->account_name, best->payee}));
    claims.counterparts.insert(best->posting_id);
    return true;
  }
  if (!register_side.waiting_amounts.contains(-row.amount)) return false;
  const auto [from, to] = window_of(date);
  return pair_with_queued_row(db, row, from, to);
}

}  // namespace tessary::connect
