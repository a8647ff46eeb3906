// The other side of a transfer: a queued cash row that looks like the other half of an entry
// already in the register (still booked against a category) or of another queued row is marked
// as such, so that accepting it joins the two into one transfer instead of entering the money
// twice. A register entry always wins over a queued row; a row the user turned down once is never
// proposed again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/error.h"
#include "core/connect/cash_match.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::connect {

// How many days either side of the row the other side may lie (both ends included).
inline constexpr int kCounterpartWindowDays = 4;

// Whether the description names a transfer: a transfer word, a 4-byte-or-longer piece of the other
// account's name, or one of its masks of 4 bytes or more (letter case ignored).
bool mentions_transfer(std::string_view description, std::string_view account_name,
                       const std::vector<std::string>& masks);

// A waiting cash row as the search sees it: state "new", no match, no pairing, not declined (a row
// its caller has just queued, or one load_counterpart_seeker found eligible).
struct NewCashRow {
  std::string id;            // the row's id
  std::string account_id;    // its ledger account
  std::string account_name;  // that account's name
  std::string currency;      // that account's currency
  std::string date;          // "YYYY-MM-DD"
  std::int64_t amount = 0;   // minor units, register sign; 0 is never paired
  std::string description;   // the row's text as queued
};

// Looks for the other side of queued row `id` and writes the pairing. true: a counterpart was
// proposed; false: the row is not eligible or nothing was found. NotFound "pending transaction
// {id}"; Date for a row date that does not read; Db.
Result<bool> find_transfer_counterpart(db::LedgerDb& db, std::string_view id);
// Queued row `id` as the search sees it, or none when it is not eligible: not a waiting cash row,
// amount 0, already matched or paired, or its counterpart declined. NotFound "pending transaction
// {id}"; Db.
Result<std::optional<NewCashRow>> load_counterpart_seeker(db::LedgerDb& db, std::string_view id);
// The same for a row the caller has just queued and described, without reading it back (an
// import pairs every row it adds). Date for a date that does not read; Db.
Result<bool> find_counterpart_of_new_row(db::LedgerDb& db, const NewCashRow& row);

// The register side of the search for many new rows of one account, read once.
struct CounterpartCandidate {
  std::string posting_id;
  std::string date;           // "YYYY-MM-DD"
  std::chrono::sys_days day;  // date, read
  std::string account_id;     // the other account
  std::string account_name;   // its name
  std::string payee;          // the entry's payee name, "" without one
};
struct CounterpartCandidates {
  std::string account_id;  // the rows' account
  std::unordered_map<std::int64_t, std::vector<CounterpartCandidate>> by_amount;  // by the posting's amount
  // Amounts of waiting rows in other accounts that could be a row's other side; a row whose
  // amount negated is not here has no waiting partner, and the queue is not asked.
  std::unordered_set<std::int64_t> waiting_amounts;
};
// Every register posting that could be the other side of a row of `account_id` (in `currency`)
// dated within the window of one of `days` whose amount is one of `amounts` negated, and the
// amounts of the waiting rows that could. A caller that queues rows in another account of the
// same currency adds their amounts to `waiting_amounts`. Date; Db.
Result<CounterpartCandidates> load_counterpart_candidates(db::LedgerDb& db, std::string_view account_id,
                                                          std::string_view currency, const std::vector<Date>& days,
                                                          const std::vector<std::int64_t>& amounts);
// find_counterpart_of_new_row with the register side from `register_side`, leaving out the
// postings `claims` names; a proposed posting joins `claims`. `before_queue_use`, when given,
// runs before the search first reads or changes the queue (a caller holding rows back to write
// them together writes them there); it never runs for a row that finds nothing to ask for.
// REQUIRES: the row's account, date and amount lie in what the candidates were read for. Date;
// Db; any failure of `before_queue_use`.
Result<bool> find_counterpart_of_new_row(db::LedgerDb& db, const NewCashRow& row,
                                         const CounterpartCandidates& register_side, BatchClaims& claims,
                                         const std::function<Result<void>()>& before_queue_use = {});

}  // namespace tessary::connect
