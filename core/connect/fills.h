// Futures fills in the register: the shape of a fill entry, accepting a queued fill (merged into
// an earlier fill of the same order when there is one), and tidying an account's fills so that
// the fills of one order at one second and price become one entry.
//
// A fill entry in brokerage account A:
//   posting             account                          amount               other fields
//   quantity posting    A                                0                    security, contracts, price
//   cash posting        A                                realized - commission
//   futures income      "Investment Income:Futures"      -realized            only when realized != 0
//   commission          the commissions category         commission           only when commission != 0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/connect/queue.h"
#include "core/db/connection.h"
#include "core/ledger/rows.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::connect {

inline constexpr std::string_view kFuturesIncomePath = "Investment Income:Futures";

// What read_fill_entry finds in an entry that has the shape of a fill in an account.
struct FillEntry {
  std::optional<std::int64_t> price_e6;  // price of the quantity posting
  std::string security_id;               // security of the quantity posting
  std::int64_t quantity_e8 = 0;          // contracts, positive bought, negative sold
  std::int64_t realized = 0;             // minus the sum of the futures income postings
  std::int64_t commission = 0;           // the sum of the commission postings
  std::uint64_t cash_postings = 0;       // postings in the account without a quantity
  bool any_reconciled = false;           // some posting, in any account, is "R"
  int quantity_status = 0;               // 0 open, 1 "c", 2 "R"
  bool cash_cleared = false;             // at least one cash posting, all "c" or "R"
};

// The two categories of a fill, found without creating either.
struct FuturesCategories {
  std::optional<std::string> futures_income;  // "Investment Income:Futures"
  std::optional<std::string> commissions;     // the commissions category (its older name first)
};

// What accepting a queued fill did.
struct FillOutcome {
  std::string transaction_id;  // the new entry, or the earlier entry merged into
  bool merged = false;         // merged into an earlier fill's entry
};

// What merge_fills found (and, writing, did).
struct FillMergeReport {
  std::uint64_t fills_before = 0;        // entries in the groups merged
  std::uint64_t orders_after = 0;        // entries those groups became
  std::uint64_t reconciled_skipped = 0;  // fills left alone for a reconciled posting
};

// Db on a failed look-up.
Result<FuturesCategories> futures_income_category(db::LedgerDb& db);
// The entry read as a fill of `account_id`; none when it has another shape. Db.
Result<std::optional<FillEntry>> read_fill_entry(db::LedgerDb& db, const std::string& transaction_id,
                                                 std::string_view account_id, const FuturesCategories& categories);
// The 2 to 4 postings of a fill (creating the two categories when needed). Errors of the creation.
Result<std::vector<ledger::PostingRecord>> futures_fill_postings(
    db::LedgerDb& db, const std::string& account_id, const std::string& security_id, std::int64_t quantity_e8,
    std::optional<std::int64_t> price_e6, std::int64_t realized, std::int64_t commission,
    ledger::ClearedStatus quantity_status, ledger::ClearedStatus cash_status);
// "Bought 1 X ..." becomes "Bought {|quantity|} X ..."; any other memo comes back trimmed; none
// stays none.
std::optional<std::string> restate_fill_memo(const std::optional<std::string>& memo, std::int64_t quantity_e8);

// Marks an entry as the download's (source, and external id unless it has one) and clears every
// posting of it in the row's account. Db.
Result<void> mark_as_download(db::LedgerDb& db, const std::string& transaction_id, const PendingTxn& row);

// Books a queued row of action "FutFill". Invalid "a futures fill needs its contract", "a futures
// fill needs the contracts"; errors of the ledger save. REQUIRES: a savepoint is open.
Result<FillOutcome> accept_futures_fill(db::LedgerDb& db, const PendingTxn& row, const Date& date);

// Takes the row's fill out of the merged entry again; an entry that is no fill any more is left
// alone. Errors of the ledger save.
Result<void> take_fill_out(db::LedgerDb& db, const std::string& transaction_id, const PendingTxn& row);

// Merges the fills of each order in the broker entries of `account_id` into one entry each;
// with `write` false only counts. Everything in the savepoint "merge_fills". Db; ledger errors.
Result<FillMergeReport> merge_fills(db::LedgerDb& db, const std::string& account_id, bool write);

}  // namespace tessary::connect
