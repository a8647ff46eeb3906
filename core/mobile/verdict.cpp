// Bank-versus-ledger verdicts; see mobile/verdict.h.
//
// Positions held in contracts with a multiplier (futures) move the broker's cash every day, so
// on the cash measure they are repriced to the bank's own day. When that repricing is not exact
// (no settlement mark of that very day), a gap within ten points per contract still agrees.
#include "core/mobile/verdict.h"

#include <cmath>
#include <ctime>
#include <map>

#include "core/connect/holdings.h"
#include "core/prices/store.h"
#include "core/prices/symbols.h"

#include "core/invest/holdings.h"
#include "core/invest/scale.h"
#include "core/ledger/accounts.h"
#include "core/ledger/types.h"
#include "core/ledger_sync/locks.h"

namespace tessary::mobile {
namespace {

std::int64_t pow10(std::uint32_t n) {
  std::int64_t v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

// The local calendar day of an RFC 3339 time; none when the text is no such time.
std::optional<Date> local_day(const std::string& as_of) {
  auto instant = ledger_sync::parse_instant(as_of);
  if (!instant) return std::nullopt;
  const std::time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(*instant));
  std::tm parts{};
  localtime_r(&t, &parts);
  return Date{std::chrono::year{parts.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
}

bool is_contract(const invest::Holding& h) { return h.multiplier && h.quantity_e8 != 0; }

struct CashFigure {
  std::int64_t positions = 0;
  bool exact = true;
};

// The contract positions repriced to the bank's local day. An unreadable day reprices nothing:
// the cash part alone is compared, within the tolerance.
Result<CashFigure> contract_positions(db::LedgerDb& db, const std::vector<invest::Holding>& holdings,
                                      const std::string& as_of, std::uint32_t minor) {
  CashFigure out;
  bool any = false;
  for (const invest::Holding& h : holdings) any = any || is_contract(h);
  if (!any) return out;
  const std::optional<Date> day = local_day(as_of);
  if (!day) {
    out.exact = false;
    return out;
  }
  const double units = static_cast<double>(pow10(minor));
  for (const invest::Holding& h : holdings) {
    if (!is_contract(h)) continue;
    if (!h.price_e6 || !h.market_value) {
      out.exact = false;
      continue;
    }
    ASSIGN_OR_RETURN(std::optional<prices::SourcedPrice> price, prices::price_on_with_source(db, h.security.id, *day));
    if (!price) {
      out.exact = false;
      out.positions += *h.market_value;
      continue;
    }
    if (price->source != "ibkr-mark" || price->date != *day) out.exact = false;
    const double move = *h.multiplier * static_cast<double>(price->price_e6 - *h.price_e6) / 1e6 *
                        static_cast<double>(h.quantity_e8) / 1e8 * units;
    out.positions += *h.market_value + prices::round_saturating(move);
  }
  return out;
}

}  // namespace

Result<std::int64_t> bank_priced_holdings_value(db::LedgerDb& db, const std::string& account_id,
                                                const std::vector<invest::Holding>& holdings, std::uint32_t minor) {
  ASSIGN_OR_RETURN(auto linked, connect::linked_holdings(db, account_id));
  std::int64_t sum = 0;
  for (const invest::Holding& h : holdings) {
    if (h.quantity_e8 == 0) continue;
    auto link = linked.find(h.security.id);
    if (!h.multiplier && !h.option && link != linked.end()) {
      if (link->second.value_minor && link->second.quantity_e8 == h.quantity_e8) {
        sum += *link->second.value_minor;
        continue;
      }
      ASSIGN_OR_RETURN(invest::PriceScale scale, invest::price_scale(db, h.security));
      const std::int64_t scaled = invest::scale_quantity(h.quantity_e8, scale.numerator, scale.denominator);
      sum += invest::market_value(scaled, link->second.price_e6, minor);
      continue;
    }
    sum += h.market_value.value_or(h.cost_basis);
  }
  return sum;
}

std::int64_t cash_tolerance(const std::vector<invest::Holding>& holdings, std::uint32_t minor) {
  const double units = static_cast<double>(pow10(minor));
  std::int64_t tolerance = 0;
  for (const invest::Holding& h : holdings) {
    if (!is_contract(h)) continue;
    const double contracts = std::fabs(static_cast<double>(h.quantity_e8)) / 1e8;
    tolerance += prices::round_saturating(*h.multiplier * 10 * contracts * units);
  }
  return tolerance;
}

Result<std::optional<BankVerdict>> account_bank_verdict(db::LedgerDb& db, const ledger::AccountBalance& row,
                                                        std::int64_t balance,
                                                        const std::optional<connect::BankBalance>& bank) {
  using None = std::optional<BankVerdict>;
  if (!bank) return None();
  BankVerdict v;
  v.account_id = row.account.id;
  const ledger::AccountKind kind = row.account.kind;
  if (kind != ledger::AccountKind::Brokerage && kind != ledger::AccountKind::Retirement) {
    v.measure = "balance";
    v.bank = bank->current;
    v.ours = balance;
    v.gap = v.bank - v.ours;
    v.agrees = v.gap == 0;
    return None(std::move(v));
  }
  const bool depository = bank->bank_type == std::optional<std::string>("depository");
  if (!depository && !bank->available) return None();
  ASSIGN_OR_RETURN(std::uint32_t minor, ledger::currency_minor_units(db, row.account.currency));
  ASSIGN_OR_RETURN(std::int64_t cash, invest::cash_balance(db, row.account.id));
  ASSIGN_OR_RETURN(std::vector<invest::Holding> holdings, invest::holdings(db, row.account.id));
  if (depository) {
    ASSIGN_OR_RETURN(std::int64_t held, bank_priced_holdings_value(db, row.account.id, holdings, minor));
    v.measure = "total";
    v.bank = bank->current;
    v.ours = cash + held;
    v.gap = v.bank - v.ours;
    v.agrees = v.gap == 0;
    return None(std::move(v));
  }
  ASSIGN_OR_RETURN(CashFigure figure, contract_positions(db, holdings, bank->as_of, minor));
  v.measure = "cash";
  v.bank = *bank->available;
  v.ours = cash + figure.positions;
  v.gap = v.bank - v.ours;
  v.agrees = v.gap == 0 ||
             (!figure.exact && (v.gap < 0 ? -v.gap : v.gap) <= cash_tolerance(holdings, minor));
  return None(std::move(v));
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
