// Accepting a queued download into the register, and taking an acceptance back.
//
// accept_pending chooses one of five outcomes from what the row carries:
//   1. matched to a register posting      the posting is cleared (nothing entered twice)
//   2. paired with a register entry       the entry's category leg moves into the row's account
//   3. paired with another queued row     both become one new two-posting transfer
//   4. an investment row                  saved as an investment entry (a futures fill may merge)
//   5. anything else                      a new entry against its category or "Uncategorized"
// Each then records the item in `imported_ids`, deletes the row and unhooks the rows that
// pointed at it, and returns an AcceptedDownload saying what changed, so that
// unaccept_transaction can put the register, the queue and `imported_ids` back as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/queue.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::connect {

// A register posting as it was before outcome 2 moved it.
struct PostingBefore {
  std::optional<std::int64_t> entered_amount;   // as stored
  std::string posting_id;                       // the posting
  std::string account_id;                       // its category before the move
  std::string status;                           // "", "c" or "R"
  std::optional<std::string> entered_currency;  // as stored
  bool operator==(const PostingBefore&) const = default;
};

// What one acceptance changed.
struct AcceptedDownload {
  PendingTxn pending;                          // the row as loaded before acceptance
  std::optional<PostingBefore> posting_before; // outcome 2 only: the moved leg as it was
  std::optional<PendingTxn> counterpart;       // outcome 3 only: the other queued row, now gone
  std::string transaction_id;                  // the entry the download belongs to now
  std::optional<std::string> prior_status;     // outcome 1 only: the posting's status before
  bool created = false;                        // a new transaction was inserted
  bool futures = false;                        // a futures fill was merged into an earlier entry
  // What else acceptance changed in the queue and in `imported_ids`, so that undo leaves both as
  // they were (the flags of the accepted rows, the rows that pointed at them, and the records of
  // items such as phone entries that were recorded before they were accepted).
  PendingFlags pending_flags;                          // the row's own two flags
  PendingFlags counterpart_flags;                      // the counterpart row's (outcome 3)
  std::vector<CounterpartLink> links;                  // rows pointing at either row, as they were
  std::optional<ImportedRecord> imported_before;       // the row's record before, if any
  std::optional<ImportedRecord> counterpart_imported_before;  // the counterpart's (outcome 3)
  bool operator==(const AcceptedDownload&) const = default;
};

// Fixed names of the acceptance.
inline constexpr std::string_view kUncategorized = "Uncategorized";
inline constexpr std::string_view kDefaultInvestAction = "MiscInc";

// Accepts one queued row inside the savepoint "connect_accept"; on failure nothing of it stays.
// NotFound "pending transaction {id}", "the matched entry is gone; refresh and try again";
// Date for a stored date that does not read; the refusals of the ledger and investment saves
// (the amount-range refusal among them); Db.
Result<AcceptedDownload> accept_pending(db::LedgerDb& db, std::string_view id);

// The outcome choice and its writes, without a savepoint. REQUIRES: a savepoint is open.
Result<AcceptedDownload> accept_download(db::LedgerDb& db, const PendingTxn& row, const Date& date,
                                         std::string_view id);

// Outcome 5: the row's account against its category (or "Uncategorized") as a new entry. Returns
// the new transaction's id. Errors of the ledger save and the revaluation.
Result<std::string> enter_new_download(db::LedgerDb& db, const PendingTxn& row, const Date& date);

// Takes an acceptance back inside the savepoint "connect_unaccept": the register change is
// reversed, the rows return to the queue with their flags, the rows that pointed at them get
// their pointers back, and `imported_ids` is as it was. NotFound "transaction {id}" (a created
// entry is gone), "posting {id}" (a matched posting is gone); Db. On failure nothing changes.
Result<void> unaccept_transaction(db::LedgerDb& db, const AcceptedDownload& accepted);

}  // namespace tessary::connect
