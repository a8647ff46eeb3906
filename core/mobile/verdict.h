// Whether the ledger agrees with what a bank last reported for an account: the bank's figure,
// the ledger's figure for the same thing, and the gap between them.
//
// Investment accounts (brokerage, retirement) are compared on cash and positions, which needs
// the linked holdings; they get no verdict here yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/connect/bank.h"
#include "core/db/connection.h"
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

// The verdict of one account given its balance row and the bank's figures; none without figures
// or for an investment account. Errors of the look-ups.
Result<std::optional<BankVerdict>> account_bank_verdict(db::LedgerDb& db, const ledger::AccountBalance& row,
                                                        std::int64_t balance,
                                                        const std::optional<connect::BankBalance>& bank);
// Every balance-sheet account with bank figures, in the account list's order. Fails whole.
Result<std::vector<BankVerdict>> bank_verdicts(db::LedgerDb& db);

}  // namespace tessary::mobile
