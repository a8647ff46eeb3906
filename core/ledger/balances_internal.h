// What the files of the account list's sums share: the connection's memo of posting sums (what it
// holds, the state it was read in, how a read gets it brought up to date: balances_memo.cpp, with
// its design notes), the figures of it the account list reads (balances.cpp), and the few helpers
// of the fresh reads (balances_read.cpp) and of a batch's moves (balances_moves.cpp). Internal to
// core/ledger; balances.h is the public part.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/invest/holdings.h"
#include "core/ledger/balances.h"

namespace tessary::ledger::internal {

using PostingSums = AccountPostingSums;

// Whether a read failed because a sum left the 64-bit integers (the engine's SUM refuses to go
// on), rather than for a reason that fails every account alike.
inline bool is_sum_overflow(const CoreError& e) {
  return e.is_db() && e.text().find("integer overflow") != std::string::npos;
}

// |v|, which for the smallest integer does not fit an int64_t.
inline unsigned __int128 magnitude(std::int64_t v) {
  return v < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(v)) : static_cast<unsigned __int128>(v);
}

// The state the memo's figures were read in.
struct MemoKey {
  std::int64_t data_version = -1;    // PRAGMA data_version
  std::int64_t total_changes = -1;   // sqlite3_total_changes64
  std::int64_t schema_version = -1;  // PRAGMA schema_version
  bool operator==(const MemoKey&) const = default;
};

struct SumsMemo {
  std::uint64_t serial = 0;                                           // this memo among all made
  bool moves_tracked = false;                                         // the triggers of note 5 are in place
  MemoKey key;                                                        // state of the figures below
  std::optional<std::unordered_map<std::string, PostingSums>> every;  // all accounts, once read
  std::unordered_map<std::string, LinesAndTotal> single;              // single accounts' count and total read
  std::optional<std::map<std::string, std::string>> reconciled;       // reconcile_dates, once read
  std::unordered_map<std::string, InvestmentCash> investment_cash;    // investment accounts' cash
  // Investment account and day -> cash plus holdings at market. Prices and securities move it as
  // well as postings, so any change of the key drops it (design note 6).
  std::unordered_map<std::string, std::int64_t> investment_value;
  // Account -> its days, ascending, with the running sum and line count through each.
  std::unordered_map<std::string, AccountDays> through_day;
  // Account -> its total and home total in the state `key` names, read by sums_as_written when
  // `every` was not there to give them, and moved on with the memo (advance_written_base).
  std::unordered_map<std::string, TotalAndHome> written_base;
};

// The steps of with_memo (design note 2). Inside a caller's transaction: the connection's memo
// while its key still holds, else null.
Result<SumsMemo*> memo_in_transaction(db::LedgerDb& db);
// Outside one, within the read savepoint: the connection's memo, made on first use and brought up
// to date with the connection's state; null when none could be made.
Result<SumsMemo*> memo_brought_up_to_date(db::LedgerDb& db);
// After a failed read: drops the memo's figures, as the failure may have rolled back the emptied
// moves or the triggers under figures that already counted them.
void forget_memo_figures(db::LedgerDb& db);

// Runs `body` with the connection's memo, brought up to date with the connection's state, inside
// a read savepoint. Inside a caller's transaction `body` gets the memo only while its key holds,
// else nullptr (design note 2).
template <typename F>
auto with_memo(db::LedgerDb& db, F&& body) -> decltype(body(nullptr)) {
  if (!sqlite3_get_autocommit(db.raw())) {
    ASSIGN_OR_RETURN(SumsMemo* memo, memo_in_transaction(db));
    return body(memo);
  }
  // Investment accounts are valued from their holdings, whose own memo starts only out here.
  TRY(invest::prepare_holdings_memo(db));
  auto result = db::with_read_savepoint(db, "posting_sums", [&]() -> decltype(body(nullptr)) {
    ASSIGN_OR_RETURN(SumsMemo* memo, memo_brought_up_to_date(db));
    return body(memo);
  });
  if (!result.ok()) forget_memo_figures(db);
  return result;
}

// The memo's readers for the account list and the single-account sums.

// The account's total, from the memo or read in one pass over its index (and kept). Db.
Result<std::int64_t> memo_account_total(db::LedgerDb& db, std::string_view account_id);
// The account's total when the memo already holds it (the account list's sums or its own count
// and total); none when it would have to be read. Db.
Result<std::optional<std::int64_t>> remembered_total(db::LedgerDb& db, const std::string& account_id);
// The sum of the account's postings dated on or before `date` when the memo holds the account's
// days and they are all text (so that they compare as the database does); none otherwise. Db.
Result<std::optional<std::int64_t>> remembered_sum_through(db::LedgerDb& db, const std::string& account_id,
                                                           const std::string& date);
// The cash figures of an investment account, from the memo when it has them (null: no memo), else
// read and kept there. Db ("integer overflow" included).
Result<InvestmentCash> memo_cash_figures(db::LedgerDb& db, const std::string& account_id, SumsMemo* memo);

// The temporary tables and triggers that record this connection's posting changes (design note 5
// of balances_memo.cpp); the insert trigger is named posting_sum_moves_insert.
std::string moves_setup();
// Whether moves written now would be added to the connection's memo: false when there is no memo
// that tracks them, or when another connection's commit or a change of the schema (an import's
// dropped indexes) has already doomed the memo, which then starts afresh and empties the moves. Db.
Result<bool> moves_will_be_read(db::LedgerDb& db);

}  // namespace tessary::ledger::internal
