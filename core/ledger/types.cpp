#include "core/ledger/types.h"

#include <array>

namespace tessary::ledger {

namespace {
constexpr std::array<std::string_view, 12> kKindNames = {
    "checking", "savings", "credit", "cash", "brokerage", "retirement",
    "asset", "liability", "loan", "income", "expense", "equity",
};
}  // namespace

std::string_view account_kind_name(AccountKind k) { return kKindNames[static_cast<std::size_t>(k)]; }

std::optional<AccountKind> parse_account_kind(std::string_view text) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == text) return static_cast<AccountKind>(i);
  }
  return std::nullopt;
}

AccountKind kind_or_asset(std::string_view text) { return parse_account_kind(text).value_or(AccountKind::Asset); }

bool is_category(AccountKind k) { return k == AccountKind::Income || k == AccountKind::Expense; }

std::string_view status_text(ClearedStatus s) {
  switch (s) {
    case ClearedStatus::Cleared: return "c";
    case ClearedStatus::Reconciled: return "R";
    case ClearedStatus::None: break;
  }
  return "";
}

ClearedStatus status_from_text(std::string_view text) {
  if (text == "c") return ClearedStatus::Cleared;
  if (text == "R") return ClearedStatus::Reconciled;
  return ClearedStatus::None;
}

std::string_view status_name(ClearedStatus s) {
  switch (s) {
    case ClearedStatus::Cleared: return "Cleared";
    case ClearedStatus::Reconciled: return "Reconciled";
    case ClearedStatus::None: break;
  }
  return "None";
}

}  // namespace tessary::ledger
