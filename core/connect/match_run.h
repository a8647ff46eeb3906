// A matching run: the rows of several accounts matched one after another, as a refresh of the
// queue does with its waiting rows and a sync with its new items. Where an account's rows lie
// close together in time, both matchers' candidates are read once for all of them and each row
// is answered from memory; where they are spread over years, reading every day around them costs
// more than asking row by row, and the run asks row by row. Either way a row gets the answer the row-by-row matchers give, leaving
// out the postings the run's own rows claimed before it. The run writes what the row-by-row
// counterpart search writes (a proposed counterpart); storing a cash match stays the caller's,
// who tells the run with claim_match.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::connect {

// A row the run will match.
struct RunRow {
  std::string account_id;   // its ledger account
  Date date;                // its date
  std::int64_t amount = 0;  // minor units, register sign
};

// The candidates of a run and what its rows claimed.
struct MatchRun {
  // Accounts whose rows are answered from memory; the others are asked row by row.
  std::unordered_map<std::string, CashCandidates> cash;               // by the rows' account
  std::unordered_map<std::string, CounterpartCandidates> other_side;  // by the rows' account
  BatchClaims claims;  // postings named by rows since the candidates were read
};

// An account's rows are read for together when the days their windows cover number at most this
// many times the rows. On the generated 1M ledger, reading one day's candidates costs about a
// fifth of one row's own look-ups; the margin pays for the candidates' details, which a row
// asked alone reads only for its own amount.
inline constexpr int kRunDaysPerRow = 2;

// Reads the candidates for `rows`, once per account whose rows lie close enough. Read it after
// every write outside the run that names a posting as a match or a counterpart. Date: a stored
// date does not read; Db.
Result<MatchRun> start_match_run(db::LedgerDb& db, const std::vector<RunRow>& rows);

// match_cash_pending's answer for a row of the run. REQUIRES: the run was read for a row of
// `account_id` with this date and amount. Date; Db.
Result<MatchResult> match_in_run(db::LedgerDb& db, const MatchRun& run, std::string_view account_id, const Date& date,
                                 std::int64_t amount, std::string_view text);
// A queued row now names `posting_id` as its match: later rows leave it out.
void claim_match(MatchRun& run, std::string_view posting_id);

// find_transfer_counterpart for queued row `id`, a row of the run; a proposed posting joins the
// run's claims. NotFound "pending transaction {id}"; Date; Db.
Result<bool> find_counterpart_in_run(db::LedgerDb& db, MatchRun& run, std::string_view id);

// For runs that queue rows as they go (a sync's new items):
// A download was booked onto posting `posting_id` of `account_id` (its id recorded on the entry,
// the posting cleared if it had no status): later rows see the entry as a download's and the
// posting cleared, as a fresh read would show them. Db.
Result<void> note_booked_match(db::LedgerDb& db, MatchRun& run, std::string_view account_id,
                               std::string_view posting_id);
// A row of `amount` was queued in `account_id` with no match: rows of other accounts in its
// currency may pair with it. Db.
Result<void> note_queued_row(db::LedgerDb& db, MatchRun& run, std::string_view account_id, std::int64_t amount);

}  // namespace tessary::connect
