// Foreign-currency splits: a transaction booked on an account in a foreign currency F whose
// category lines were entered in F (a salary listing gross pay, tax and deductions in shekels)
// and that also moves money on an account in the home currency H. Splitting converts each line's
// entered figure at the rate of the transaction's date into its home amount, and gives the
// foreign account's posting the "fixed" home value that balances the rest.
//
// Without any rate of H to F yet, a transaction waits in a queue kept in `meta`
// ("foreign_splits.pending"); every rates::revalue_all retries the queue. The rate look-up and
// the conversions are in rates/exchange.h.
//
// Terms, for one transaction (kinds compared as exact text):
//   foreign account posting   account currency != H, kind none of income, expense, equity
//   home account posting      account currency == H, kind none of income, expense, equity
//   entered line in F         kind income or expense, entered_currency == F (for the split
//                             itself also entered_amount present)
// A transaction can be split with exactly one foreign account posting, at least one home account
// posting and at least one entered line in F.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/rows.h"

namespace tessary::foreign_split {

// The answer of a split.
enum class SplitOutcome {
  NothingToSplit,  // the transaction is not of the splittable form; nothing written
  Split,           // the lines and the foreign posting's home value were written
  NoRateYet,       // no rate of H to F exists at all; nothing written
};

// The `meta` keys of the queue and of the one-time repair's marker.
inline constexpr std::string_view kQueueKey = "foreign_splits.pending";
inline constexpr std::string_view kRepairKey = "repair.foreign_split_categories";

// ---- splitting ----

// Splits the transaction when it is of the splittable form and a rate of H to F exists (the
// latest on or before its date, else the pair's earliest), all in the savepoint "foreign_split".
// Outcomes: the outcome; Date when the transaction's date does not read; NotFound "currency {}";
// Invalid "transaction {} would not balance (off by {})"; Db. A failure changes nothing.
Result<SplitOutcome> split_transaction(db::LedgerDb& db, const std::string& transaction_id);

// split_transaction, and on NoRateYet the id joins the end of the queue (once).
// Outcomes: the outcome; the errors of split_transaction; Db when the queue cannot be written.
Result<SplitOutcome> split_or_queue(db::LedgerDb& db, const std::string& transaction_id);

// Retries every queued transaction in queue order. A split or a transaction no longer splittable
// leaves the queue; one still without a rate stays, in its place; one whose split fails leaves it
// too, silently (its split undid its own writes). Returns the number split.
// Outcomes: that number; Db when the new queue cannot be written.
Result<std::uint64_t> process_queue(db::LedgerDb& db);

// The one-time start-up repair: re-splits the transactions whose foreign account posting carries
// a "fixed" home value implying a rate more than 25 % away from the stored rate of its day, taking
// their category lines' present amounts as the figures entered in F. Does nothing once the marker
// is in `meta`; writes the marker when it has run through. Returns the ids split.
// Outcomes: the ids; the errors of split_transaction; Db. Without a savepoint of its own: after a
// failure the transactions repaired so far stay so and the marker is not written, so the next
// start tries again.
Result<std::vector<std::string>> repair_split_categories(db::LedgerDb& db);

// ---- parts of a split ----

// The transaction's postings with their accounts, in seq order. Db.
Result<std::vector<SplitPostingRow>> load_split_postings(db::LedgerDb& db, const std::string& transaction_id);

// Writes a split: each line's amount becomes its entered figure converted at `rate_e9` (F's to
// H's decimals), the foreign posting's home value becomes the "fixed" figure that balances every
// other posting, and the transaction's modified_at is stamped. Then checks that the home values
// sum to zero. Outcomes: Ok; Invalid "transaction {} would not balance (off by {})" (the caller's
// savepoint undoes the writes); Db.
// REQUIRES: every line has entered_amount.
Result<void> write_split(db::LedgerDb& db, const std::vector<SplitPostingRow>& lines,
                         const SplitPostingRow& foreign_posting, std::uint32_t foreign_decimals,
                         std::uint32_t home_decimals, std::int64_t rate_e9, const std::string& transaction_id);

// ---- the queue ----

// The queued transaction ids in queue order. Never fails: a missing row, a failing read or a
// value that is not a JSON array of strings reads as an empty queue.
std::vector<std::string> read_queue(db::LedgerDb& db);

// Stores the ids as a compact JSON array; an empty list deletes the row. Db.
Result<void> write_queue(db::LedgerDb& db, const std::vector<std::string>& ids);

}  // namespace tessary::foreign_split
