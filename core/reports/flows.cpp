// Flow sources (reports/flows.h).
#include "core/reports/flows.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/invest/wide.h"
#include "core/reports/common.h"
#include "core/reports/rows.h"
#include "core/reports/series.h"

namespace tessary::reports {

namespace {

using invest::internal::i128;

// One far side of the selected accounts' movements, as its postings add up.
struct SourceSum {
  const ledger::LedgerAccount* account = nullptr;
  i128 sum = 0;                     // its postings' home amounts
  std::int64_t transactions = 0;    // distinct transactions among them
  std::int64_t last_counted = -1;   // the place, as read, of the last transaction counted
};

// One posting of the transaction being read.
struct Leg {
  const ledger::LedgerAccount* account;
  std::int64_t amount;  // home amount (else the amount)
};

}  // namespace

Result<std::vector<FlowSource>> flow_sources(db::LedgerDb& db, const ReportFilter& filter) {
  std::vector<FlowSource> out;
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> all, filter_accounts(db, filter));
  const std::unordered_set<std::string> listed(filter.account_ids.begin(), filter.account_ids.end());
  std::vector<std::string> selected_ids;
  for (const ledger::LedgerAccount& a : all) {
    if (listed.count(a.id) != 0 || is_investment_account_kind(a.kind)) selected_ids.push_back(a.id);
  }
  if (selected_ids.empty()) return out;
  const std::unordered_set<std::string> selected(selected_ids.begin(), selected_ids.end());
  ASSIGN_OR_RETURN(std::vector<std::string> investment_ids, investment_category_ids(db));
  const std::unordered_set<std::string> investment(investment_ids.begin(), investment_ids.end());
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, ledger::list_accounts(db));
  std::unordered_map<std::string, const ledger::LedgerAccount*> by_id;
  for (const ledger::LedgerAccount& a : accounts) by_id.emplace(a.id, &a);

  // Every posting of the transactions that touch the selected accounts, each transaction's
  // together, so that what it touches decides which of its investment postings are return.
  const std::string sql =
      "SELECT t.id, p.account_id, COALESCE(p.home_amount, p.amount)\n"
      "         FROM transactions t\n"
      "         JOIN postings p ON p.transaction_id = t.id\n"
      "         WHERE t.id IN (SELECT transaction_id FROM postings WHERE account_id IN (" +
      placeholders(selected_ids.size()) + "))\n"
      "           AND t.date >= ? AND t.date <= ?\n"
      "         ORDER BY t.id";
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  int at = 1;
  for (const std::string& id : selected_ids) st.bind(at++, id);
  st.bind(at++, filter.from ? ledger::format_date(*filter.from) : std::string("0000-01-01"));
  st.bind(at, filter.to ? ledger::format_date(*filter.to) : std::string("9999-12-31"));

  std::map<std::string, SourceSum> sources;  // by account id, the order equal amounts keep
  std::vector<Leg> legs;                     // the transaction being read
  std::int64_t place = -1;
  // The money of a transaction that went to or came from outside the selected accounts: every
  // other posting but the investment categories where they are the accounts' own return, as the
  // portfolio series counts its flows, so that the sources add up to them.
  auto take = [&]() {
    InvestmentTouch touch;
    for (const Leg& leg : legs) {
      touch.debt = touch.debt || is_debt_kind(leg.account->kind);
      touch.investment_account = touch.investment_account ||
                                 (selected.count(leg.account->id) != 0 && is_investment_account_kind(leg.account->kind));
    }
    for (const Leg& leg : legs) {
      if (selected.count(leg.account->id) != 0) continue;
      if (investment.count(leg.account->id) != 0 && investment_posting_is_return(leg.account->kind, touch)) continue;
      SourceSum& source = sources[leg.account->id];
      source.account = leg.account;
      source.sum += leg.amount;
      if (source.last_counted != place) {
        source.last_counted = place;
        ++source.transactions;
      }
    }
    legs.clear();
  };
  std::string transaction;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string id, st.text(0));
    if (place < 0 || id != transaction) {
      take();
      transaction = std::move(id);
      ++place;
    }
    ASSIGN_OR_RETURN(std::string account_id, st.text(1));
    ASSIGN_OR_RETURN(std::int64_t amount, st.integer(2));
    const auto found = by_id.find(account_id);
    if (found == by_id.end()) continue;  // a posting without its account row counts nowhere
    legs.push_back(Leg{found->second, amount});
  }
  take();

  PathCache paths(db);
  for (const auto& [id, source] : sources) {
    if (source.sum == 0) continue;
    std::string name = source.account->name;
    if (source.account->kind == ledger::AccountKind::Income || source.account->kind == ledger::AccountKind::Expense) {
      Result<std::string> path = paths.path(id);
      if (path.ok()) name = std::move(*path);  // a broken path keeps the plain name
    }
    out.push_back(FlowSource{std::move(name), invest::internal::saturate(-source.sum), source.transactions});
  }
  std::stable_sort(out.begin(), out.end(), [](const FlowSource& a, const FlowSource& b) {
    return invest::internal::abs128(a.amount) < invest::internal::abs128(b.amount);
  });
  return out;
}

}  // namespace tessary::reports
