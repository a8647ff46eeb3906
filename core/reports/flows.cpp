// Flow sources (reports/flows.h).
#include "core/reports/flows.h"

#include <algorithm>
#include <unordered_set>

#include "core/invest/wide.h"
#include "core/reports/common.h"
#include "core/reports/rows.h"

namespace tessary::reports {

namespace {

std::string id_marks(std::size_t n) { return n == 0 ? "''" : placeholders(n); }

}  // namespace

Result<std::vector<FlowSource>> flow_sources(db::LedgerDb& db, const ReportFilter& filter) {
  std::vector<FlowSource> out;
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> all, filter_accounts(db, filter));
  const std::unordered_set<std::string> listed(filter.account_ids.begin(), filter.account_ids.end());
  std::vector<std::string> selected;
  for (const ledger::LedgerAccount& a : all) {
    if (listed.count(a.id) != 0 || a.kind == ledger::AccountKind::Brokerage ||
        a.kind == ledger::AccountKind::Retirement) {
      selected.push_back(a.id);
    }
  }
  if (selected.empty()) return out;
  ASSIGN_OR_RETURN(std::vector<std::string> investment, investment_category_ids(db));

  const std::string marks = placeholders(selected.size());
  const std::string sql =
      "SELECT a.id, a.kind, a.name, SUM(COALESCE(p.home_amount, p.amount)), COUNT(DISTINCT t.id)\n"
      "         FROM transactions t\n"
      "         JOIN postings p ON p.transaction_id = t.id\n"
      "         JOIN accounts a ON a.id = p.account_id\n"
      "         WHERE t.id IN (SELECT transaction_id FROM postings WHERE account_id IN (" + marks + "))\n"
      "           AND t.date >= ? AND t.date <= ?\n"
      "           AND p.account_id NOT IN (" + marks + ") AND a.id NOT IN (" + id_marks(investment.size()) + ")\n"
      "         GROUP BY a.id ORDER BY 1";
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  int at = 1;
  for (const std::string& id : selected) st.bind(at++, id);
  st.bind(at++, filter.from ? ledger::format_date(*filter.from) : std::string("0000-01-01"));
  st.bind(at++, filter.to ? ledger::format_date(*filter.to) : std::string("9999-12-31"));
  for (const std::string& id : selected) st.bind(at++, id);
  for (const std::string& id : investment) st.bind(at++, id);

  PathCache paths(db);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string id, st.text(0));
    ASSIGN_OR_RETURN(std::string kind, st.text(1));
    ASSIGN_OR_RETURN(std::string name, st.text(2));
    ASSIGN_OR_RETURN(std::int64_t sum, st.integer(3));
    ASSIGN_OR_RETURN(std::int64_t count, st.integer(4));
    if (sum == 0) continue;
    if (kind == "income" || kind == "expense") {
      Result<std::string> path = paths.path(id);
      if (path.ok()) name = std::move(*path);  // a broken path keeps the plain name
    }
    out.push_back(FlowSource{std::move(name), invest::internal::saturate(-static_cast<__int128>(sum)), count});
  }
  std::stable_sort(out.begin(), out.end(), [](const FlowSource& a, const FlowSource& b) {
    return invest::internal::abs128(a.amount) < invest::internal::abs128(b.amount);
  });
  return out;
}

}  // namespace tessary::reports
