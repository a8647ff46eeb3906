// Bank-versus-ledger verdicts; see mobile/verdict.h.
#include "core/mobile/verdict.h"

#include <map>

#include "core/ledger/types.h"

namespace tessary::mobile {

Result<std::optional<BankVerdict>> account_bank_verdict(db::LedgerDb& /*db*/, const ledger::AccountBalance& row,
                                                        std::int64_t balance,
                                                        const std::optional<connect::BankBalance>& bank) {
  using None = std::optional<BankVerdict>;
  if (!bank) return None();
  const ledger::AccountKind kind = row.account.kind;
  if (kind == ledger::AccountKind::Brokerage || kind == ledger::AccountKind::Retirement) return None();
  BankVerdict v;
  v.account_id = row.account.id;
  v.measure = "balance";
  v.bank = bank->current;
  v.ours = balance;
  v.gap = v.bank - v.ours;
  v.agrees = v.gap == 0;
  return std::optional<BankVerdict>(std::move(v));
}

Result<std::vector<BankVerdict>> bank_verdicts(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<connect::BankBalance> balances, connect::latest_bank_balances(db));
  std::map<std::string, connect::BankBalance> by_account;
  for (connect::BankBalance& b : balances) by_account.emplace(b.account_id, std::move(b));
  std::vector<BankVerdict> out;
  if (by_account.empty()) return out;
  ASSIGN_OR_RETURN(std::vector<ledger::AccountBalance> accounts, ledger::account_balances(db));
  for (const ledger::AccountBalance& a : accounts) {
    if (ledger::is_category(a.account.kind) || a.account.kind == ledger::AccountKind::Equity) continue;
    auto found = by_account.find(a.account.id);
    if (found == by_account.end()) continue;
    ASSIGN_OR_RETURN(std::optional<BankVerdict> v, account_bank_verdict(db, a, a.balance, found->second));
    if (v) out.push_back(std::move(*v));
  }
  return out;
}

}  // namespace tessary::mobile
