// The small enumerations shared by every ledger record: account kinds and posting statuses,
// with their stored texts. The records themselves live with the operations that use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessary::ledger {

// In this order: balance-sheet kinds, then categories (income, expense), then equity.
enum class AccountKind {
  Checking, Savings, Credit, Cash, Brokerage, Retirement, Asset, Liability, Loan,
  Income, Expense, Equity,
};

// The stored word of a kind: "checking" ... "equity".
std::string_view account_kind_name(AccountKind k);
// Exactly the twelve lower-case words; anything else (other case, blanks) is no kind.
std::optional<AccountKind> parse_account_kind(std::string_view text);
// Row readers' rule: an unknown kind text reads as Asset.
AccountKind kind_or_asset(std::string_view text);
// Income or expense.
bool is_category(AccountKind k);

// A posting's status; stored as "", "c" and "R".
enum class ClearedStatus { None, Cleared, Reconciled };

std::string_view status_text(ClearedStatus s);
// Exactly "c" is Cleared, exactly "R" Reconciled, every other text None.
ClearedStatus status_from_text(std::string_view text);
// The enumeration's name as commands write it: "None", "Cleared", "Reconciled".
std::string_view status_name(ClearedStatus s);

}  // namespace tessary::ledger
