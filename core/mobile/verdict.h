// Whether the ledger agrees with what a bank last reported for an account: the bank's figure,
// the ledger's figure for the same thing, and the gap between them.
//
//   account                                   measure   bank        ours
//   any kind but brokerage and retirement     balance   current     the ledger balance
//   investment, bank type "depository"        total     current     cash + holdings (the bank's
//                                                                   own value where it has one)
//   other investment with an available figure cash      available   cash + contract positions
//                                                                   repriced to the bank's day
//   other investment                          (none)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/connect/bank.h"
#include "core/db/connection.h"
#include "core/invest/holdings.h"
#include "core/ledger/balances.h"

namespace tessary::mobile {

// One account's comparison; amounts as stored, without conversion.
struct BankVerdict {
  std::string account_id;  // the ledger account
  std::string measure;     // "balance", "cash" or "total"
  std::int64_t bank = 0;   // the bank's figure
  std::int64_t ours = 0;   // the ledger's figure for the same thing
  std::int64_t gap = 0;    // bank - ours
  bool agrees = false;     // the gap is 0
};

// The verdict of one account given its balance row and the bank's figures; none without figures,
// or for an investment account that is no depository and has no available figure. Errors of the
// holdings, prices and currency look-ups.
Result<std::optional<BankVerdict>> account_bank_verdict(db::LedgerDb& db, const ledger::AccountBalance& row,
                                                        std::int64_t balance,
                                                        const std::optional<connect::BankBalance>& bank);
// The holdings of an investment account valued as its bank sees them: a security the enabled
// links report (no contract, no option) at the bank's value when the quantities agree, else the
// ledger's shares at the bank's price; every other holding at its own value (market, else cost).
// Zero quantities count nothing. Db; errors of the price scale.
Result<std::int64_t> bank_priced_holdings_value(db::LedgerDb& db, const std::string& account_id,
                                                const std::vector<invest::Holding>& holdings, std::uint32_t minor);
// How far a cash verdict may be off when its contract positions could not be repriced exactly:
// ten price points of every contract position, in minor units with `minor` digits.
std::int64_t cash_tolerance(const std::vector<invest::Holding>& holdings, std::uint32_t minor);

// Every balance-sheet account with bank figures, in the account list's order. Fails whole.
Result<std::vector<BankVerdict>> bank_verdicts(db::LedgerDb& db);

}  // namespace tessary::mobile
