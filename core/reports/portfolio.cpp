// The portfolio (reports/portfolio.h).
#include "core/reports/portfolio.h"

#include <algorithm>
#include <unordered_map>

#include "core/base/ordering.h"
#include "core/invest/holdings.h"
#include "core/invest/wide.h"
#include "core/rates/exchange.h"
#include "core/reports/rows.h"

namespace tessary::reports {

using invest::internal::saturate;

Result<std::vector<PortfolioLine>> portfolio(db::LedgerDb& db, const ReportFilter& filter, Date today) {
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(std::uint32_t home_minor, ledger::currency_minor_units(db, home));
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, filter_accounts(db, filter));

  std::vector<std::pair<std::string, PortfolioLine>> lines;  // (merge key, line), in order made
  std::unordered_map<std::string, std::size_t> line_at;
  for (const ledger::LedgerAccount& account : accounts) {
    if (account.kind != ledger::AccountKind::Brokerage && account.kind != ledger::AccountKind::Retirement) continue;
    ASSIGN_OR_RETURN(std::uint32_t minor, ledger::currency_minor_units(db, account.currency));
    std::optional<std::int64_t> rate;
    if (account.currency == home) {
      rate = 1000000000;
    } else {
      ASSIGN_OR_RETURN(std::optional<rates::DatedRate> found, rates::rate_on(db, home, account.currency, today));
      if (found) rate = found->rate_e9;
    }
    const bool convert = rate && account.currency != home;
    auto in_home = [&](std::int64_t amount) { return convert ? to_home(amount, minor, home_minor, *rate) : amount; };

    ASSIGN_OR_RETURN(std::vector<invest::Holding> held, invest::holdings(db, account.id, today));
    for (const invest::Holding& h : held) {
      if (h.quantity_e8 == 0) continue;
      const std::int64_t mv = in_home(h.market_value.value_or(h.cost_basis));
      const std::int64_t cost = in_home(h.cost_basis);
      std::optional<std::int64_t> day;
      if (h.day_change) day = in_home(*h.day_change);

      std::string key = ordering::lowercase_key(h.security.name);
      auto [at, created] = line_at.try_emplace(key, lines.size());
      if (created) {
        PortfolioLine line;
        line.security = h.security;
        line.price_e6 = h.price_e6;
        line.price_date = h.price_date;
        lines.emplace_back(std::move(key), std::move(line));
      }
      PortfolioLine& line = lines[at->second].second;
      if (day) line.day_change = saturate(static_cast<__int128>(line.day_change.value_or(0)) + *day);
      line.quantity_e8 = saturate(static_cast<__int128>(line.quantity_e8) + h.quantity_e8);
      line.cost_basis = saturate(static_cast<__int128>(line.cost_basis) + cost);
      line.market_value = saturate(static_cast<__int128>(line.market_value) + mv);
      line.accounts.push_back(PortfolioAccount{account.id, account.name, account.currency, h.quantity_e8, mv, day});
    }
  }

  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.second.market_value > b.second.market_value; });
  std::vector<PortfolioLine> out;
  out.reserve(lines.size());
  for (auto& [key, line] : lines) out.push_back(std::move(line));
  return out;
}

Result<std::vector<PortfolioLine>> portfolio(db::LedgerDb& db, const ReportFilter& filter) {
  return portfolio(db, filter, ledger::today_local());
}

}  // namespace tessary::reports
