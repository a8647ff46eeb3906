// What the values over dates (reports/valuation.h) read again on every call, kept on the
// connection: each holding's share postings summed by day, the trades' transactions, each
// account's share postings after a series' first date, and each account's posting days after it.
//
// Valuing the holdings on a series' first date needs each holding's shares and amounts through
// that date and the newest day by then with a trade that may carry a price. Summed in SQL that
// reads every share posting of the accounts on every call (about 0.1 s for 80,000 of them), though
// a series starting near today shows only the last few. So each connection keeps, per account,
// every holding's days with their running sums, until a share posting changes (the rules of
// db/counted_memo.h): an entry without shares, such as a bank payment, leaves them in place.
// The cash days are kept per account and dropped per account (cash_days_after).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::reports::internal {

// One day of a holding: the running sums through its end.
struct ShareDay {
  std::string date;             // as stored
  __int128 quantity = 0;        // shares x 10^8 moved through the day by the postings with a quantity
  __int128 amount = 0;          // the amounts of those postings, account minor units
  std::int64_t moves = 0;       // how many of those postings
  std::ptrdiff_t priced = -1;   // index of the newest day through this one with a move that may
                                //   carry a trade price (a price above 0, or shares and an amount);
                                //   -1 for none
};

// One security held in an account: every security that any of the account's postings names,
// also when none of them has a quantity (its days are then empty).
struct HoldingDays {
  std::string security;         // securities.id as stored in the postings
  std::vector<ShareDay> days;   // days with a posting that has a quantity, ascending
};

// An account's holdings, by security id ascending; empty for an account without share postings.
using AccountShares = std::vector<HoldingDays>;

// The holdings of each of `ids` (distinct account ids), in the order given. Read for the accounts
// not yet kept in one pass over the share index, and kept for later calls where the connection's
// memo serves (outside a transaction); inside a transaction with share changes the days are read
// afresh and not kept. Db (a stored date or figure of the wrong type included).
Result<std::vector<std::shared_ptr<const AccountShares>>> account_share_days(db::LedgerDb& db,
                                                                           const std::vector<std::string>& ids);

// What the walk over the trades needs of a share posting's transaction.
struct ShareTransaction {
  std::int64_t rowid = 0;  // creation order: the trades of one day are walked in it
  bool split = false;      // the action is "StkSplit"
};

// For each of `ids` (transaction ids, repeats allowed), in the order given, what the walk needs
// of it; none for an id without a row. A trade's transaction is looked up once per connection and
// kept with the share days (a changed action or id empties them as a share posting's change
// does): the look-ups are scattered over the whole transaction index, and a series near today
// asks for the same few thousand again and again. Db.
Result<std::vector<std::optional<ShareTransaction>>> share_transactions(db::LedgerDb& db,
                                                                        const std::vector<std::string>& ids);

// One share posting (a posting with a quantity) with what the walk needs of its transaction.
struct SharePosting {
  std::string date;                     // as stored
  std::string security;                 // securities.id as stored
  std::int64_t amount = 0;              // account minor units
  std::int64_t quantity_e8 = 0;         // shares x 10^8
  std::optional<std::int64_t> price_e6; // as stored
  bool split = false;                   // the transaction is a "StkSplit"
  std::int64_t created = 0;             // the transaction's rowid: its place in the order of entry
  std::int64_t seq = 0;                 // the posting's place in its transaction
};

// An account's share postings after a date.
struct SharePostings {
  std::string after;               // the postings listed are those dated after this (text compared)
  std::vector<SharePosting> rows;  // in date, creation and posting order
};

// For each of `ids` (distinct account ids), in the order given, its share postings dated after
// `day` or after an earlier day: the caller skips those on or before `day`. A series over decades
// walks every trade of the brokerages, some 100,000 postings read from scattered pages with a
// transaction look-up each; so the connection keeps, per account, the postings it read with
// their transaction's facts, emptied with the share days (a share posting's change, a changed
// transaction id or action). A posting whose transaction is missing (damaged data) is left out,
// and its account's postings are then not kept. Read afresh and not kept inside a transaction
// with share changes. Db (a stored date or figure of the wrong type included).
Result<std::vector<std::shared_ptr<const SharePostings>>> share_postings_after(db::LedgerDb& db,
                                                                             const std::vector<std::string>& ids,
                                                                             const std::string& day);

// One day of an account's postings.
struct CashDay {
  std::string date;    // as stored
  __int128 sum = 0;    // the amounts of the day's postings, account minor units
};

// An account's days after a date.
struct CashDays {
  std::string after;          // the days listed are those after this one (text compared)
  std::vector<CashDay> days;  // ascending
};

// For each of `ids` (distinct account ids), in the order given, its posting days after `day` or
// after an earlier day: the caller skips those on or before `day`. The cash of a series near
// today moves on a few hundred days, read from some 50,000 postings on every call; so each
// connection keeps, per account, the days it read (up to kMaxKeptCashDays of them), until a
// posting of that account changes: an entry in the checking account reads the checking
// account's days again and no other. Read afresh and not kept inside a transaction for the
// accounts it changed. Db (a stored date or amount of the wrong type included).
Result<std::vector<std::shared_ptr<const CashDays>>> cash_days_after(db::LedgerDb& db,
                                                                   const std::vector<std::string>& ids,
                                                                   const std::string& day);

// The most days kept per account: about thirty years of daily entries, so that a 25-year net
// worth reads its cash days once (some 50 bytes a day: under 0.6 MB per account). A longer
// series reads its days each time rather than holding more.
inline constexpr std::size_t kMaxKeptCashDays = 11000;

// The last day of `holding` on or before `day` (text compared as the database does), or null when
// every day comes after it.
const ShareDay* share_day_through(const HoldingDays& holding, const std::string& day);

// Whether column `col` of the current row is text with the bytes of `text`: rows that come in
// runs of one key compare each row without a copy, and take the key (checked) only when it changes.
bool same_text(const db::Statement& st, int col, const std::string& text);

}  // namespace tessary::reports::internal
