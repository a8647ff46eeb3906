// Exchange rates, fixed-point conversions and the revaluation of home-currency amounts.
// Amount parsing and formatting are in money/amounts.h; the foreign-currency split of a transaction and
// its waiting queue are in foreign_split/split.h.
//
// A ledger keeps every posting on a foreign account with a home value (`home_amount`) so that
// each transaction adds up to zero in the home currency. A "fixed" home value was given (or
// implied by the other side of a transfer) and is never recomputed; a "lookup" one is a
// placeholder that the revaluation replaces with the amount converted at the rate of the
// posting's date. What the new values leave over is taken up by the category lines entered in
// the foreign currency, or else by a posting on the equity account "Currency Exchange".
//
// Rates are stored as `rate_e9`: quote units per one base unit, times 10^9. Here the base is the
// home currency and the quote the posting's currency, so a home value is amount / rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/money/amounts.h"

namespace tessary::rates {

// The rate of one day: a stored exchange rate and the day of the row that gave it.
struct DatedRate {
  std::int64_t rate_e9 = 0;  // quote units per one base unit, times 10^9
  Date date;                 // the `rates` row's date (the asked day for a currency against itself)
};

// What a revaluation did. The rate-update command returns these three counts under these keys.
struct RevalueSummary {
  std::uint64_t postings_valued = 0;       // foreign postings for which a rate was found
  std::uint64_t transactions_touched = 0;  // transactions whose balancing step had work to do
  std::uint64_t missing_rate = 0;          // foreign postings for which no rate exists at all
};

// Currency code -> decimals of its minor unit, filled on first use during one revaluation call,
// so that each currency is read from `currencies` once per call.
using MinorUnitsCache = std::unordered_map<std::string, std::uint32_t>;

// The equity account that takes up what a transaction's converted amounts leave over. It is
// recognised by kind "equity" and this exact name (letter case included).
inline constexpr std::string_view kCurrencyExchange = "Currency Exchange";

// ---- rate look-up and conversion ----

// The rate of base -> quote on `day`: the latest row on or before the day, else the pair's
// earliest row (a day before the first stored rate); a currency against itself is 10^9 for the
// day itself, with nothing read. Only the pair as asked is read, never the reverse.
// Outcomes: the rate; none when the pair has no row at all; Date carrying the stored text when
// the chosen row's date does not read; Db.
Result<std::optional<DatedRate>> rate_on(db::LedgerDb& db, std::string_view base, std::string_view quote,
                                         Date day);

// The two conversions between currencies. Both work in 128-bit integers, round halves away from
// zero, keep only a 64-bit result (callers keep amounts and rates where the result fits), and
// give 0 for a rate below 1. The decimals are those of the amount's and of the result's currency.
//
// convert_div: an amount in the quote currency expressed in the base currency (amount / rate).
//   10000 euro cents at 920000000 -> 10870 dollar cents; 15000 yen at 150000000000 -> 10000.
std::int64_t convert_div(std::int64_t amount, std::uint32_t from_decimals, std::uint32_t to_decimals,
                         std::int64_t rate_e9);
// convert_mul: an amount in the base currency expressed in the quote currency (amount * rate).
//   10870 dollar cents at 920000000 -> 10000 euro cents.
std::int64_t convert_mul(std::int64_t amount, std::uint32_t from_decimals, std::uint32_t to_decimals,
                         std::int64_t rate_e9);

// ---- revaluation ----

// The worker behind revalue_one and revalue_all: reprices the "lookup" and unpriced home values
// of each listed transaction at the rate of each posting's date, then balances the transaction
// (entered lines squared, else a "Currency Exchange" posting). A transaction with a foreign
// posting that has no rate at all is repriced as far as possible and not balanced. Without
// `force`, a transaction whose home values all stayed as they were is not balanced either.
//   home, home_decimals  the home currency and its minor units
//   cache                minor units per currency, read on first use and kept there
//   summary              counts added to
// Outcomes: Ok; NotFound "currency {}" for a currency without a row; Date for a posting date or
// a stored rate date that does not read; Db. Opens no savepoint: the caller supplies it.
Result<void> revalue_transaction(db::LedgerDb& db, const std::string& home, std::uint32_t home_decimals,
                                 MinorUnitsCache& cache, RevalueSummary& summary,
                                 const std::vector<std::string>& transaction_ids, bool force);

// Revalues one transaction after a save, a move or the acceptance of a download, and balances it
// even when no home value changed (a saved transaction may need a "Currency Exchange" posting
// although its rates did not move). All of it in the savepoint "revalue_one": on failure the
// ledger is as before. Outcomes: the counts; the errors of revalue_transaction.
Result<RevalueSummary> revalue_one(db::LedgerDb& db, const std::string& transaction_id);

// Revalues the whole ledger: every transaction that holds a "lookup" posting on an account not in
// the home currency, inside the savepoint "revalue" (on failure the ledger is as before), writing
// only the postings whose value changed; then, outside the savepoint, retries the queue of
// foreign-currency splits waiting for a rate (foreign_split::process_queue).
// Outcomes: the counts of the revaluation; the errors of revalue_transaction; an error of the
// queue, with the revaluation kept.
Result<RevalueSummary> revalue_all(db::LedgerDb& db);
// revalue_all for a caller whose own transaction rolls back on its failure: it opens no savepoint
// of its own. A savepoint held over the whole revaluation makes each of its writes walk the pages
// it has changed so far when it ends, which grows with the square of the entries repriced.
// REQUIRES: a transaction is open on `db`.
Result<RevalueSummary> revalue_all_within(db::LedgerDb& db);

// ---- schema repair ----

// Makes the figures as entered in a foreign currency add up to zero per transaction, by
// adjusting the largest entered amount. Runs once, inside schema script 19's transaction.
// Returns the number of transactions changed. Db: any statement failed.
Result<std::int64_t> repair_entered_amounts(db::LedgerDb& db);

}  // namespace tessary::rates

namespace tessary::ledger {

// Balances a transaction just written by the QIF import across currencies. Home-currency postings
// and "fixed" home values count as they stand; the other foreign postings are unpriced. One
// unpriced posting takes the balancing home value as "fixed" (and an existing "Currency Exchange"
// posting goes); two or more (or none) are marked "lookup" with their amount as placeholder, and
// the difference that leaves goes to "Currency Exchange" (created, changed or, at zero, deleted).
// The later revalue_all prices the placeholders.
// Outcomes: Ok; NotFound for a missing currency when the exchange account is created; Db.
// Opens no savepoint: a failure part-way returns at once and the caller's savepoint decides.
Result<void> balance_with_currency_exchange(db::LedgerDb& db, const std::string& transaction_id);

// The next free posting position of a transaction: 0 without postings. Db.
Result<std::int64_t> next_posting_seq(db::LedgerDb& db, const std::string& transaction_id);

// The transaction's stored date text. Db "Query returned no rows" when there is no such row.
Result<std::string> transaction_date(db::LedgerDb& db, const std::string& transaction_id);

}  // namespace tessary::ledger
