// The asset-allocation view: how the money of the accounts the retirement planner counts splits
// into stocks, bonds, cash and other, set against the target, with suggested trades when a class
// drifted outside the tolerance band. Every amount is converted into the home currency; a foreign
// account without any stored rate counts as 0. Nothing is written to the ledger.
//
// The surprising rule: trades never move money between accounts. Each purchase spends what sales
// in the same account freed (alloc::suggest_moves), so a view outside the band may have no moves.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/alloc/settings.h"
#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::alloc {

// Amounts below are signed 64-bit minor units of the home currency; `_bps` are basis points.

// The four classes, in the order every list of them keeps.
enum class AssetClass { Stocks, Bonds, Cash, Other };
inline constexpr std::array<AssetClass, 4> kClasses = {AssetClass::Stocks, AssetClass::Bonds, AssetClass::Cash,
                                                       AssetClass::Other};
// "stocks", "bonds", "cash", "other".
std::string_view class_name(AssetClass c);
// The class's share in a mix.
std::int64_t share_of(const Mix& mix, AssetClass c);

// One class of the view.
struct AllocationClass {
  std::string class_name;         // "stocks", "bonds", "cash" or "other"
  std::int64_t value = 0;         // the class's share of all lines and cash entries
  std::int64_t pct_bps = 0;       // value as a share of the total; 0 when the total is below 1
  std::int64_t target_bps = 0;    // the class's share of the target mix
  std::int64_t target_value = 0;  // the class's share of the total under the target mix
  std::int64_t gap = 0;           // target_value - value; below 0 means over target
};

// Where a security is held, one counted account.
struct AllocationHolding {
  std::string account_id;    // the account
  std::string account_name;  // its name
  bool sheltered = false;    // a retirement account, where a sale is not taxed
  std::int64_t value = 0;    // the value held in that account
};

// One security over all counted accounts.
struct AllocationLine {
  std::string security_id;                   // the security
  std::string name;                          // its name
  std::optional<std::string> symbol;         // its symbol; absent when it has none
  std::optional<std::string> kind;           // its type text; absent when it has none
  std::int64_t value = 0;                    // sum of its holding values
  Mix mix;                                   // the user's mix, else the guess
  bool chosen = false;                       // the mix is the user's
  bool unpriced = false;                     // some holding had no price and counts at cost
  std::vector<AllocationHolding> accounts;   // where it is held, in account-list order
};

// The cash of one counted account (for bank accounts: the whole balance).
struct AllocationCash {
  std::string account_id;    // the account
  std::string account_name;  // its name
  ledger::AccountKind kind = ledger::AccountKind::Brokerage;  // the account's kind
  bool sheltered = false;    // a retirement account
  std::int64_t value = 0;    // the cash, converted
  Mix mix = kAllCash;        // the user's mix of this cash, else all cash
  bool chosen = false;       // the mix is the user's
};

// One suggested trade.
struct AllocationMove {
  bool sell = false;                           // true for a sale, false for a purchase
  std::string class_name;                      // the class the move reduces or fills
  std::int64_t amount = 0;                     // above 0
  std::string account_id;                      // the account to trade in
  std::string account_name;                    // its name
  bool sheltered = false;                      // a retirement account
  std::optional<std::string> security_id;      // what to sell or buy; absent: the cash, or no pick
  std::optional<std::string> security_name;    // its name, absent together with the id
  bool operator==(const AllocationMove&) const = default;
};

struct AllocationView {
  std::string home_currency;             // the ledger's home currency code
  std::int64_t total = 0;                // all lines and cash entries
  std::optional<double> age;             // on the view's date, one decimal; absent without birth date
  Target target;                         // as stored, defaults filled in
  Mix target_mix;                        // the split actually aimed at
  std::vector<AllocationClass> classes;  // always four, stocks, bonds, cash, other
  std::vector<AllocationLine> lines;     // by value, largest first, then by lower-cased name
  std::vector<AllocationCash> cash;      // one per counted account, in account-list order
  std::vector<AllocationMove> moves;     // empty within the band
  bool within_band = true;               // every class within band_bps, or a total below 1
  std::int64_t unpriced = 0;             // the part of total taken at cost for want of a price
};

// Class amounts in the order of kClasses.
using ClassAmounts = std::array<std::int64_t, 4>;

// ---- the view ----

// The view on `today`. NotFound for a currency without a `currencies` row (home or an account's);
// Db ("integer overflow" when a converted amount or a sum leaves the 64-bit range). No partial view.
Result<AllocationView> build_allocation(db::LedgerDb& db, const Date& today);

// ---- its steps (public for tests) ----

// The amount split by the mix: each class (amount * share + 5000) / 10000 truncated, the rest
// given to the class with the largest share (on equal shares the later class).
ClassAmounts split_by_mix(std::int64_t amount, const Mix& mix);

// The user's age: days since the birth date / 365.25, rounded half away to one decimal.
double age_on(const Date& birth_date, const Date& today);

// The split aimed at: by age (stocks age_rule - age, 20 % to 95 %; then the cash reserve; bonds the
// rest) when mode is "age" and the age is known; else the stored shares, stocks kept to 0..10000
// and cash to what stocks leave, bonds taking the rest, so the mix always adds up to 10000.
Mix target_mix(const Target& target, const std::optional<double>& age);

// The four class rows from the class totals, their sum, the target mix and the target values.
std::vector<AllocationClass> class_lines(const ClassAmounts& totals, std::int64_t total, const Mix& target_mix,
                                         const ClassAmounts& target_values);

// ---- rebalancing ----

// Sales of what is over target (sheltered accounts first, then larger positions; nothing below
// `minimum`) and purchases of what is under target with each account's own proceeds, naming a
// security the account already holds in that class where one qualifies. Sorted by account name,
// sales before purchases, larger amounts first.
std::vector<AllocationMove> suggest_moves(const std::vector<AllocationClass>& classes,
                                          const std::vector<AllocationLine>& lines,
                                          const std::vector<AllocationCash>& cash, std::int64_t minimum);

}  // namespace tessary::alloc
