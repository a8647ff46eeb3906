// Read-only lookups with which a file import recognises what the ledger already holds: the
// register posting that best passes for a file's entry, the transactions near a date that also
// touch a second account, and the postings an earlier import marked with an entry's fingerprint.
// Nothing here writes; deciding what to do with a match is the import's work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

// The register posting chosen for a file entry. A cleared or reconciled posting can be chosen;
// the caller decides what to do with it.
struct MatchedPosting {
  std::string posting_id;                      // the chosen posting
  ClearedStatus status = ClearedStatus::None;  // its status ("c" Cleared, "R" Reconciled, else None)
};

// One transaction found near a date by find_duplicates.
struct DuplicateCandidate {
  std::string transaction_id;                                 // the transaction
  Date date;                                                  // its date
  std::vector<std::pair<std::string, std::int64_t>> postings;  // (posting id, amount) of its postings
                                                              //   in the first account, in the window
  std::int64_t days = 0;                                      // distance from the asked date, unsigned
};

// ---- matching one entry ----

// The posting of `account_id` that best passes for a file entry of exactly `amount` within
// `window` days of `date` (both ends included), weighed by payee agreement and date distance:
//
//   rank  payees (payee_match_key)  date distance d           reason
//   0     agree                     0                         the same entry
//   1     agree                     any in the window         entered on another day
//   2     disagree                  0                         the payee was typed differently
//   3     disagree                  1                         ... and booked a day off
//   4     disagree                  any, the posting's        a transfer leg, whose payee is
//                                   transaction is a transfer often the other account's name
//
// Payees agree when either key is empty, or both are at least 4 bytes and the shorter begins the
// longer. Lower rank wins, then smaller |d|; on a tie the row the database returned first stays.
// Postings and transactions in the pass-over sets are never offered.
// Outcomes: the match; none when no posting qualifies; Date "invalid date '{}'" when a candidate's
// stored date does not read; Db.
Result<std::optional<MatchedPosting>> match_candidates(db::LedgerDb& db, std::string_view account_id,
                                                       const Date& date, std::int64_t amount,
                                                       const std::optional<std::string>& payee, std::int64_t window,
                                                       const std::unordered_set<std::string>& skip_postings,
                                                       const std::unordered_set<std::string>& skip_transactions);

// The transactions with a posting of `account_id` within `window` days of `date` that also have a
// posting in `other_account_id` (any such transaction when the two are the same), each with its
// postings of `account_id` in the window, nearest date first (query order among equals).
// Comparing their amounts with the file's entry is the caller's work. Outcomes: the list; Date
// when a stored transaction date does not read; Db.
Result<std::vector<DuplicateCandidate>> find_duplicates(db::LedgerDb& db, std::string_view account_id,
                                                        std::string_view other_account_id, const Date& date,
                                                        std::int64_t window);

// ---- fingerprints (exact text, letter case included) ----

// Whether any posting carries the fingerprint. Db.
Result<bool> fingerprint_exists(db::LedgerDb& db, std::string_view fingerprint);

// Every (posting id, transaction id) carrying the fingerprint, in the database's order. Db.
Result<std::vector<std::pair<std::string, std::string>>> postings_by_fingerprint(db::LedgerDb& db,
                                                                                 std::string_view fingerprint);

// ---- payee key ----

// The letters and digits of a payee name (Unicode alphabetic or numeric), letters in their full
// Unicode lower case, everything else dropped: "Joe's Café #12" -> "joescafé12". A name without
// letters or digits gives "". Invalid UTF-8 sequences are dropped like punctuation.
std::string payee_match_key(std::string_view name);

}  // namespace tessary::ledger
