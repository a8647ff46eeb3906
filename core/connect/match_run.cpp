// Matching runs; see connect/match_run.h.
//
// Invariant: a posting a row of the run names (as match or counterpart) is in the database and,
// once the candidates were read, in the run's claims too, so that rows answered from memory and
// rows asked row by row leave out the same postings.
#include "core/connect/match_run.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "core/ledger/types.h"

namespace tessary::connect {
namespace {

// How many days the windows of `days` cover together.
std::int64_t covered_days(const std::vector<Date>& days, int window) {
  std::int64_t total = 0;
  for (const auto& [from, to] : covering_ranges(days, window)) {
    total += (std::chrono::sys_days{to} - std::chrono::sys_days{from}).count() + 1;
  }
  return total;
}

bool read_together(const std::vector<Date>& days, int window) {
  return covered_days(days, window) <= static_cast<std::int64_t>(kRunDaysPerRow) * static_cast<std::int64_t>(days.size());
}

}  // namespace

Result<MatchRun> start_match_run(db::LedgerDb& db, const std::vector<RunRow>& rows) {
  struct Sought {
    std::vector<Date> days;
    std::vector<std::int64_t> amounts;
  };
  std::map<std::string, Sought> by_account;
  for (const RunRow& row : rows) {
    Sought& s = by_account[row.account_id];
    s.days.push_back(row.date);
    s.amounts.push_back(row.amount);
  }
  MatchRun run;
  for (auto& [account_id, s] : by_account) {
    std::sort(s.amounts.begin(), s.amounts.end());
    s.amounts.erase(std::unique(s.amounts.begin(), s.amounts.end()), s.amounts.end());
    if (read_together(s.days, kMatchWindowDays)) {
      ASSIGN_OR_RETURN(CashCandidates cash, load_cash_candidates(db, account_id, s.days, s.amounts));
      run.cash.emplace(account_id, std::move(cash));
    }
    if (read_together(s.days, kCounterpartWindowDays)) {
      ASSIGN_OR_RETURN(std::string currency,
                       db.query_one("SELECT currency FROM accounts WHERE id = ?1", db::read_text0, account_id));
      ASSIGN_OR_RETURN(CounterpartCandidates other_side,
                       load_counterpart_candidates(db, account_id, currency, s.days, s.amounts));
      run.other_side.emplace(account_id, std::move(other_side));
    }
  }
  return run;
}

Result<MatchResult> match_in_run(db::LedgerDb& db, const MatchRun& run, std::string_view account_id, const Date& date,
                                 std::int64_t amount, std::string_view text) {
  const auto found = run.cash.find(std::string(account_id));
  if (found == run.cash.end()) return match_cash_pending(db, account_id, date, amount, text);
  return choose_cash_match(found->second, run.claims, date, amount, text);
}

void claim_match(MatchRun& run, std::string_view posting_id) { run.claims.matched.emplace(posting_id); }

Result<bool> find_counterpart_in_run(db::LedgerDb& db, MatchRun& run, std::string_view id) {
  ASSIGN_OR_RETURN(std::optional<NewCashRow> row, load_counterpart_seeker(db, id));
  if (!row) return false;
  const auto found = run.other_side.find(row->account_id);
  if (found != run.other_side.end()) return find_counterpart_of_new_row(db, *row, found->second, run.claims);
  ASSIGN_OR_RETURN(const bool paired, find_counterpart_of_new_row(db, *row));
  if (!paired) return false;
  // Rows answered from memory must leave out what this row took.
  ASSIGN_OR_RETURN(std::optional<std::string> posting,
                   db.query_one("SELECT counterpart_posting_id FROM pending_txns WHERE id = ?1", db::read_opt_text0,
                                row->id));
  if (posting) run.claims.counterparts.insert(*posting);
  return true;
}

Result<void> note_booked_match(db::LedgerDb& db, MatchRun& run, std::string_view account_id,
                               std::string_view posting_id) {
  const auto found = run.cash.find(std::string(account_id));
  if (found == run.cash.end()) return Ok();
  ASSIGN_OR_RETURN(std::optional<std::string> transaction_id,
                   db.query_opt("SELECT transaction_id FROM postings WHERE id = ?1", db::read_text0, posting_id));
  if (transaction_id) note_recorded_download(found->second, *transaction_id, posting_id);
  return Ok();
}

Result<void> note_queued_row(db::LedgerDb& db, MatchRun& run, std::string_view account_id, std::int64_t amount) {
  if (run.other_side.empty()) return Ok();
  static const std::string kCurrency = "SELECT currency FROM accounts WHERE id = ?1";
  ASSIGN_OR_RETURN(std::string currency, db.query_one(kCurrency, db::read_text0, account_id));
  for (auto& [other_id, candidates] : run.other_side) {
    if (other_id == account_id) continue;
    ASSIGN_OR_RETURN(std::string other_currency, db.query_one(kCurrency, db::read_text0, other_id));
    if (other_currency == currency) candidates.waiting_amounts.insert(amount);
  }
  return Ok();
}

}  // namespace tessary::connect
