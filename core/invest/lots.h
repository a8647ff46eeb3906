// The cost accounting of investment accounts: the trade list (every share movement of one
// account in the order it happened), the first-in-first-out lot ledger of one security with its
// cost and realized gain, and the average price of the position still open.
//
// Signs: a security posting's amount is positive where money went into the position (a buy, a
// cover) and negative where it came out (a sale, a short sale). Commissions are postings of
// their own to a category whose name holds "ommission"; the trade list can fold them back into
// the amounts. Nothing here writes or keeps state.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/db/counted_memo.h"
#include "core/money/amounts.h"

namespace tessary::invest {

// How the lot ledger treats a movement.
enum class TradeKind {
  Trade,      // every movement that is neither of the other two
  Split,      // the transaction's action is "StkSplit"
  SharesOut,  // the transaction's action is "ShrsOut": shares leave with their cost
};

// One share movement: one security posting with a quantity.
struct InvestTrade {
  std::optional<std::int64_t> price_e6;  // the posting's price; none when it has none
  std::string security_id;               // the security
  Date date;                             // the posting's date
  std::string transaction_id;            // the transaction holding the posting
  std::int64_t quantity_e8 = 0;          // shares in (+) or out (-); may be 0
  std::int64_t amount = 0;               // minor units of the account's currency (commission
                                         //   share added when asked for)
  TradeKind kind = TradeKind::Trade;     // from the transaction's action
};

// The input of the lot ledger.
struct LotMove {
  std::int64_t quantity_e8 = 0;       // signed shares
  std::int64_t amount = 0;            // signed minor units
  TradeKind kind = TradeKind::Trade;  // how the move is treated
};

// What the lot ledger ends with.
struct LotTotals {
  std::int64_t quantity_e8 = 0;    // sum of the open lots' quantities
  std::int64_t cost_basis = 0;     // sum of the open lots' costs
  std::int64_t realized_gain = 0;  // money received minus money paid for what was closed
  std::int64_t cost_sold = 0;      // money paid for what was closed
  bool operator==(const LotTotals&) const = default;
};

// The trade list of one account, by security, date, fill time, creation order and posting order.
// `with_commission`: each Trade row's amount takes its share of the transaction's commission, in
// proportion to its absolute quantity among the transaction's security postings in the account
// (truncated). An account without such postings gives an empty list. Date; Db.
Result<std::vector<InvestTrade>> load_trades(db::LedgerDb& db, std::string_view account_id, bool with_commission);
// The lot ledger of one security over its moves in order.
LotTotals fifo_lots(const std::vector<LotMove>& moves);
// The average price of the open position: (quantity, price or 0) pairs netted first in, first
// out; none when nothing is open or an open lot has no price. Truncated.
std::optional<std::int64_t> average_open_price(const std::vector<std::pair<std::int64_t, std::int64_t>>& moves);
// The move of a trade, as callers feed it to the lot ledger.
LotMove lot_move(const InvestTrade& trade);
// The open quantity and cost of the security in the account on the date (inclusive), leaving
// out one transaction (the one being edited). Date; Db.
Result<std::pair<std::int64_t, std::int64_t>> open_position(db::LedgerDb& db, std::string_view account_id,
                                                            std::string_view security_id, Date date,
                                                            const std::optional<std::string>& leave_out);

// ---- implementation detail shared with the round trips and realized gains ----

namespace internal {

// One row of the trade query, before any folding.
struct TradeRow {
  std::string security_id;
  std::string date;                       // as stored
  std::string transaction_id;
  std::int64_t quantity_e8 = 0;
  std::int64_t amount = 0;
  std::optional<std::int64_t> price_e6;
  std::string action;                     // "" when the transaction has none
  std::int64_t commission = 0;            // the transaction's commission postings
  std::int64_t txn_qty = 0;               // the transaction's total |quantity| in the account
  std::optional<std::string> fill_time;   // "HH:MM:SS" from a memo ending "... ET"
};
// Every security posting with a quantity of the account, in trade-list order; kept on the
// connection until the ledger changes. Db.
Result<std::shared_ptr<const std::vector<TradeRow>>> trade_rows(db::LedgerDb& db, std::string_view account_id);
// The account's rows as trade_rows answers them, read afresh on any connection (in parts one
// after another, trade_read.cpp). Db.
Result<std::vector<TradeRow>> read_trade_rows(db::LedgerDb& db, std::string_view account_id);
// The reference form: one query joining each share posting to its transaction by id.
// read_trade_rows gives the same rows; tests compare the two.
Result<std::vector<TradeRow>> read_trade_rows_reference(db::LedgerDb& db, std::string_view account_id);

// ---- trade rows read in parts ----
// A trade row takes its transaction's action, fill time and creation order (rowid). Looking each
// transaction up by its id costs two page reads scattered over the file a trade, some ten
// microseconds; reading the whole transactions table in rowid order costs some two hundred
// nanoseconds a transaction. So where the accounts read hold a trade in every kScanEvery
// transactions or more, the table is read from end to end instead, in rowid ranges that can be read
// side by side, keeping only the transactions with an action or a memo that may end in a fill
// time; a trade whose transaction has neither is looked up by id afterwards.
//
// The steps: start_trade_read counts the accounts' share postings and chooses; each part of
// read_trade_part reads some accounts' share postings (from their covering index) and one range of
// the table, one of them the commissions too; finish_trade_read joins them and puts each account's
// rows in order. All of them must see one state of the ledger.

// A trade in every this many transactions or more makes the whole table the cheaper read (a look-up
// by id costs some fifty transactions of a pass over the table on the 1M-transaction bench ledger;
// the margin leaves the look-ups to ledgers of few trades).
inline constexpr std::int64_t kScanEvery = 32;

// Transaction rowids from `first` to `last`, both included.
struct RowidRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// A share posting as its covering index holds it: a trade row without what its transaction and
// the account's other postings give it.
struct SharePosting {
  TradeRow row;           // the posting's own fields (security to price)
  std::int64_t seq = 0;   // its place in the transaction (or, where a seq is not an integer, in the
                          //   engine's order of seq in its day)
};

// What a trade row takes from its transaction.
struct TradeTransaction {
  std::int64_t rowid = 0;                // the creation order
  std::string id;
  std::string action;                    // "" when the transaction has none
  std::optional<std::string> fill_time;  // "HH:MM:SS" from a memo ending "... ET"
  std::optional<CoreError> unreadable;   // the action or the memo is not text: an error only when a
                                         //   trade needs the transaction
};

// A read of the trade rows of some accounts, filled step by step.
struct TradeRead {
  std::vector<std::string> accounts;                        // in the caller's order
  std::vector<std::vector<SharePosting>> postings;          // by account, each by its part
  std::vector<RowidRange> scans;                            // one a part; empty: every trade's
                                                            //   transaction looked up by id
  std::size_t parts = 1;                                    // for read_trade_part
  std::vector<std::size_t> account_part;                    // the part reading each account's
                                                            //   share postings
  std::size_t commissions_part = 0;                         // the part reading the commissions
  std::vector<std::vector<TradeTransaction>> transactions;  // by range, each by its part
  std::unordered_map<std::string, std::int64_t> commissions;  // by transaction (with scans only)
};

// A range of the table holds at least this many transactions: a smaller one costs less to read
// than the connection it would be read on costs to open.
inline constexpr std::int64_t kRowsPerRange = 65536;

// Plans the read of the trades of `accounts` in at most `parts` parts, each range holding at least
// `rows_per_range` rowids (tests split small ledgers). REQUIRES: parts >= 1, rows_per_range >= 1. Db.
Result<TradeRead> start_trade_read(db::LedgerDb& db, std::vector<std::string> accounts, std::size_t parts,
                                   std::int64_t rows_per_range = kRowsPerRange);
// Reads part `i` into its own members of `read` (so parts may run side by side, and a part read
// again replaces what it read before). REQUIRES: i < read.parts. Db.
Result<void> read_trade_part(db::LedgerDb& db, std::size_t i, TradeRead& read);
// Each account's trade rows, in the order of read.accounts; the trades' transactions that no range
// held are looked up on `db`. Db.
Result<std::vector<std::vector<TradeRow>>> finish_trade_read(db::LedgerDb& db, TradeRead read);

// ---- trade rows read on another connection ----
// A brokerage's trades are spread over the whole file (a pass over every transaction for 40,000
// of them). Right after an opening they are read on connections of their own, in parts, off the
// ledger connection's lock, and handed to its memo; a change to the ledger in the meantime
// discards them.

// Investment accounts whose trade rows the connection's memo lacks, with the memo's state to
// hand them back under.
struct TradesWanted {
  db::internal::CountedState mark;    // the trade memo's state when asked
  std::vector<std::string> accounts;  // brokerage and retirement accounts not in the memo
};
// None inside a transaction or where the memo cannot serve. Db.
Result<std::optional<TradesWanted>> trades_wanted(db::LedgerDb& db);
// Puts rows read elsewhere into the connection's memo when the memo is still in the state `mark`
// names (nothing counted changed, no other connection committed). Answers whether they were kept.
// Db.
Result<bool> adopt_trade_rows(db::LedgerDb& db, const db::internal::CountedState& mark,
                              const std::string& account_id, std::vector<TradeRow> rows);

// StkSplit -> Split, ShrsOut -> SharesOut (ASCII case ignored), anything else Trade.
TradeKind kind_of_action(std::string_view action);

// Which rule took a move.
enum class LotRule { SharesOut, ZeroCostChange, MoneyOnly, Trade };

// The lot ledger, one move at a time.
class LotLedger {
 public:
  LotRule apply(const LotMove& move);
  LotTotals totals() const;
  // The realized total so far, without summing the open lots.
  __int128 realized() const { return realized_; }

 private:
  struct OpenLot {
    __int128 quantity = 0;  // positive long, negative short; never 0
    __int128 cost = 0;      // minor units
  };
  std::deque<OpenLot> lots_;  // oldest first
  __int128 realized_ = 0;
  __int128 cost_sold_ = 0;
};

}  // namespace internal

}  // namespace tessary::invest
