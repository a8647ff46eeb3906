// How each balance-sheet account counts for retirement: liquid savings the plan draws down, a
// pension that pays a monthly figure from one age to another, or not at all. An account the user
// never set counts by a default that depends on its kind and flags; once set, its
// `retirement_accounts` row decides, whatever the kind (income, expense and equity accounts
// never count).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::retire {

enum class Treatment { Liquid, Pension, Excluded };

// "liquid", "pension", "excluded".
std::string_view treatment_name(Treatment t);
// Stored text: "excluded" and "pension" by name, anything else liquid.
Treatment treatment_from_text(std::string_view text);

// One account's treatment as the screen saves it. Figures are stored whatever the treatment.
struct AccountTreatment {
  std::string account_id;               // the account
  Treatment treatment = Treatment::Liquid;
  std::optional<std::int64_t> monthly;  // pension payout, minor units of the account's currency
  std::optional<double> start_age;      // years; payments start
  std::optional<double> end_age;        // years; payments stop
  std::int64_t cola_bps = 0;            // yearly increase, basis points
  std::optional<double> access_age;     // spendable from; absent: by kind; 0 or less: now
};

// The default of an account without a row: none for income, expense and equity; Liquid for a
// checking, savings, credit, cash, brokerage or retirement account neither separate nor (unless
// `include_closed`) closed; Excluded for the rest.
std::optional<Treatment> default_treatment(const ledger::LedgerAccount& account, bool include_closed);

// Inserts or replaces the account's row with all seven values (absent figures clear stored
// ones). NotFound "account {id}"; Db.
Result<void> set_treatment(db::LedgerDb& db, const AccountTreatment& treatment);

// What the screen's save does, in one savepoint: for a pension with a monthly figure that is not
// 0, records it as today's empty-part reading when the latest empty-part reading is missing, or
// differs and is not dated after today (its start age rounded to whole years); then
// set_treatment. Errors of set_income_point and set_treatment; on any, nothing is written.
Result<void> save_treatment(db::LedgerDb& db, const AccountTreatment& treatment, const Date& today);

// Ids of the accounts that count as liquid, in ledger::list_accounts order: a row's treatment,
// else default_treatment. Db.
Result<std::vector<std::string>> load_treatments(db::LedgerDb& db, bool include_closed);

}  // namespace tessary::retire
