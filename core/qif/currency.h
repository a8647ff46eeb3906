// Which currency the accounts of QIF files are held in. A QIF file does not say; the plan reads
// it from the transfers between the files' accounts: two accounts whose transfers carry equal
// amounts on both sides share a currency, two whose transfers fall on nearly the same days with
// different amounts do not. The page shows the groups that differ (and the home group), the user
// picks a currency per group, and apply_currency_answers makes the ledger accounts match.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/qif/parse.h"

namespace tessary::qif {

// One account of a group.
struct PlanAccount {
  std::string name;                      // as first met in the files (trimmed, case kept)
  std::optional<std::string> currency;   // of the ledger account of that name; absent without one
};

// Accounts that share a currency.
struct CurrencyGroup {
  std::vector<PlanAccount> accounts;     // by lower-cased name
  std::optional<std::string> suggested;  // a currency code, when one can be told
  bool home = false;                     // the group that best matches home-currency accounts
};

struct CurrencyPlan {
  std::string home_currency;
  std::vector<CurrencyGroup> groups;     // the home group first; empty when nothing differs
  bool needs_answer = false;             // some listed group has no suggestion
};

// The user's currency for a group of account names.
struct GroupChoice {
  std::vector<std::string> accounts;     // account names of one group
  std::string currency;                  // the currency code chosen for them
};

// The plan for the parsed files, in the order the user gave them. `window_days` bounds the day
// distance of equal-amount pairs (the command passes 7). Outcomes: the plan; Db.
Result<CurrencyPlan> currency_plan(db::LedgerDb& db, const std::vector<QifFile>& files, char decimal_separator,
                                   std::int64_t window_days);

// For each choice in order: every named account is found (by name or alias) and given the
// currency, or made as a checking account in it. Outcomes: Ok; NotFound "currency {code}" before
// any account of that group is touched; the ledger's errors. The caller holds the savepoint.
Result<void> apply_currency_answers(db::LedgerDb& db, const std::vector<GroupChoice>& choices);

}  // namespace tessary::qif
