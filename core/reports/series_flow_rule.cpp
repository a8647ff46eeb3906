// Which money a portfolio series counts as flow: a transaction's action, the key its date sorts
// by, its flow under the plain and the liquid rule, and the liquid rule's flows of a set of
// accounts and of each of its accounts alone, summed from the flow memo (series_internal.h).
#include <algorithm>
#include <span>
#include <thread>

#include "core/reports/series_internal.h"

namespace tessary::reports {

using internal::i128;
using invest::internal::saturate;
using namespace std::chrono;

namespace internal {

namespace {


// The liquid rule's sums of one transaction (its postings and action) for the accounts
// `in_set(slot)` accepts. Every posting outside the set is money that crossed its border (another
// account, an income or expense category, a paycheck's pay and taxes beside its share into a
// retirement account), except the investment categories where they are what the set's own money
// earned or cost (investment_posting_is_return): dividends, interest, gains and commissions stay
// in the gain, interest paid on a debt leaves the set.
template <typename InSet>
TransactionSums liquid_sums(std::span<const FlowMemo::Posting> postings, InSet in_set, const SlotRoles& roles) {
  InvestmentTouch touch;
  for (const FlowMemo::Posting& p : postings) {
    const ledger::AccountKind kind = roles.kind[p.slot];
    touch.debt = touch.debt || is_debt_kind(kind);
    touch.investment_account = touch.investment_account || (in_set(p.slot) && is_investment_account_kind(kind));
  }
  i128 inside = 0, external = 0, invested = 0;
  bool has_external = false;
  for (const FlowMemo::Posting& p : postings) {
    if (in_set(p.slot)) {
      inside += p.amount;
    } else if (roles.investment_category[p.slot] && investment_posting_is_return(roles.kind[p.slot], touch)) {
      invested += p.amount;
    } else {
      external += p.amount;
      has_external = true;
    }
  }
  TransactionSums sums;
  sums.inside = saturate(inside);
  sums.external = saturate(external);
  sums.has_external = has_external;
  sums.investment = saturate(invested);
  return sums;
}

// The set's flow of transaction `t` of `rows`, added to `out`; `sums` is room for its sums per
// account, reused from one transaction to the next.
void add_set_flow(const FlowMemo& rows, const FlowMemo::Transaction& t, const std::vector<ledger::LedgerAccount>& accounts,
                  const SlotRoles& roles, std::vector<std::pair<std::size_t, i128>>& sums, FlowList& out) {
  const std::span<const FlowMemo::Posting> postings = rows.postings_of(t);
  auto in_set = [&](std::uint32_t slot) { return roles.position[slot] != kNoPosition; };
  FlowTransaction f;
  f.flow = transaction_flow(FlowRule::Liquid, t.action, liquid_sums(postings, in_set, roles));
  f.date = t.date;
  sums.clear();
  for (const FlowMemo::Posting& p : postings) {
    if (!in_set(p.slot)) continue;
    const std::size_t position = roles.position[p.slot];
    auto same = std::find_if(sums.begin(), sums.end(), [&](const auto& e) { return e.first == position; });
    if (same == sums.end()) {
      sums.emplace_back(position, p.amount);
    } else {
      same->second += p.amount;
    }
  }
  // Most transactions touch one account of the set: it takes the whole flow, and no sums are
  // listed for it.
  if (sums.size() == 1) {
    f.sole = static_cast<std::uint32_t>(sums.front().first);
  } else {
    f.first_sum = static_cast<std::uint32_t>(out.sums.size());
    f.sum_count = static_cast<std::uint32_t>(sums.size());
    out.sums.insert(out.sums.end(), sums.begin(), sums.end());
    order_account_sums(std::span(out.sums).last(sums.size()), accounts);
  }
  out.transactions.push_back(f);
}

}  // namespace

SlotRoles slot_roles(const FlowMemo& memo, const std::vector<ledger::LedgerAccount>& accounts,
                     const std::vector<std::string>& investment) {
  const std::size_t slots = memo.slot_kind.size();
  SlotRoles roles;
  roles.kind = memo.slot_kind;
  roles.position.assign(slots, kNoPosition);
  roles.investment_category.assign(slots, 0);
  // An account listed twice counts at its first place.
  for (std::size_t i = accounts.size(); i-- > 0;) {
    const auto found = memo.slot_of.find(accounts[i].id);
    if (found == memo.slot_of.end()) continue;
    roles.position[found->second] = static_cast<std::uint32_t>(i);
  }
  for (const std::string& id : investment) {
    if (const auto found = memo.slot_of.find(id); found != memo.slot_of.end()) roles.investment_category[found->second] = 1;
  }
  return roles;
}

std::vector<FlowList> set_flows(const FlowMemo& rows, const std::vector<ledger::LedgerAccount>& accounts,
                                const SlotRoles& roles, bool every, std::size_t stretches) {
  // The transactions of the set's accounts, each once, in the memo's date order: marked from
  // each account's list, then taken in the memo's order.
  std::vector<std::uint32_t> picked;
  if (!every) {
    std::vector<char> seen(rows.transactions.size(), 0);
    std::size_t count = 0;
    for (std::size_t slot = 0; slot < roles.position.size(); ++slot) {
      if (roles.position[slot] == kNoPosition) continue;
      for (std::uint32_t t : rows.transactions_of_slot[slot]) {
        count += seen[t] == 0;
        seen[t] = 1;
      }
    }
    picked.reserve(count);
    for (std::uint32_t t = 0; t < seen.size(); ++t) {
      if (seen[t]) picked.push_back(t);
    }
  }
  const std::size_t n = every ? rows.transactions.size() : picked.size();
  stretches = std::max<std::size_t>(stretches, 1);
  std::vector<FlowList> out(stretches);
  // The transactions [n * k / stretches, n * (k + 1) / stretches) into out[k].
  auto sum_stretch = [&](std::size_t k) {
    const std::size_t first = n * k / stretches, last = n * (k + 1) / stretches;
    FlowList& list = out[k];
    list.transactions.reserve(last - first);
    std::vector<std::pair<std::size_t, i128>> sums;  // one transaction's, reused
    for (std::size_t i = first; i < last; ++i) {
      add_set_flow(rows, rows.transactions[every ? i : picked[i]], accounts, roles, sums, list);
    }
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t k = 1; k < stretches; ++k) threads.emplace_back(sum_stretch, k);
    sum_stretch(0);
  }  // the threads end here
  return out;
}

std::vector<FlowList> each_flows(const FlowMemo& rows, const SlotRoles& roles, std::size_t accounts) {
  std::vector<FlowList> out(accounts);
  // Each transaction once for every account of the series among its postings.
  auto for_each_account = [&](const FlowMemo::Transaction& t, auto&& take) {
    const std::span<const FlowMemo::Posting> postings = rows.postings_of(t);
    for (auto p = postings.begin(); p != postings.end(); ++p) {
      if (roles.position[p->slot] == kNoPosition) continue;
      if (std::any_of(postings.begin(), p, [&](const FlowMemo::Posting& q) { return q.slot == p->slot; })) continue;
      take(postings, p->slot);
    }
  };
  {
    std::vector<std::size_t> counts(accounts, 0);
    for (const FlowMemo::Transaction& t : rows.transactions) {
      for_each_account(t, [&](std::span<const FlowMemo::Posting>, std::uint32_t slot) { ++counts[roles.position[slot]]; });
    }
    for (std::size_t i = 0; i < accounts; ++i) out[i].transactions.reserve(counts[i]);
  }
  for (const FlowMemo::Transaction& t : rows.transactions) {
    for_each_account(t, [&](std::span<const FlowMemo::Posting> postings, std::uint32_t slot) {
      const TransactionSums sums = liquid_sums(postings, [&](std::uint32_t s) { return s == slot; }, roles);
      FlowTransaction f;
      f.flow = transaction_flow(FlowRule::Liquid, t.action, sums);
      f.date = t.date;
      out[roles.position[slot]].transactions.push_back(f);
    });
  }
  return out;
}

}  // namespace internal

FlowAction flow_action(const std::optional<std::string>& action) {
  if (!action || action->empty()) return FlowAction::Plain;
  if (*action == "ContribX") return FlowAction::ContribX;
  if (*action == "WithdrwX") return FlowAction::WithdrwX;
  return FlowAction::Other;
}

std::int32_t date_key(std::string_view text) {
  if (Result<Date> when = ledger::parse_date(text); when.ok()) {
    return static_cast<std::int32_t>(2 * sys_days{*when}.time_since_epoch().count());
  }
  // The last date whose text sorts before `text`, by halving: dates that read order as their
  // texts do.
  auto text_of = [](std::int64_t day) { return ledger::format_date(Date{sys_days{days{day}}}); };
  std::int64_t low = sys_days{Date{year{0} / January / 1}}.time_since_epoch().count();
  std::int64_t high = sys_days{Date{year{9999} / December / 31}}.time_since_epoch().count();
  if (!(text_of(low) < text)) return static_cast<std::int32_t>(2 * low - 1);
  if (text_of(high) < text) return static_cast<std::int32_t>(2 * high + 1);
  while (high - low > 1) {  // the text of `low` sorts before `text`, that of `high` after it
    const std::int64_t mid = low + (high - low) / 2;
    if (text_of(mid) < text) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return static_cast<std::int32_t>(2 * low + 1);
}

std::int64_t transaction_flow(FlowRule rule, FlowAction action, const TransactionSums& sums) {
  if (rule == FlowRule::Plain) return saturate(static_cast<i128>(sums.inside) + sums.investment);
  if (sums.has_external) return saturate(-static_cast<i128>(sums.external));
  if (action == FlowAction::ContribX || action == FlowAction::WithdrwX) return sums.inside;
  return 0;
}

std::int64_t transaction_flow(FlowRule rule, const std::optional<std::string>& action, const TransactionSums& sums) {
  return transaction_flow(rule, flow_action(action), sums);
}

bool is_debt_kind(ledger::AccountKind kind) {
  return kind == ledger::AccountKind::Credit || kind == ledger::AccountKind::Loan ||
         kind == ledger::AccountKind::Liability;
}

bool is_investment_account_kind(ledger::AccountKind kind) {
  return kind == ledger::AccountKind::Brokerage || kind == ledger::AccountKind::Retirement;
}

bool investment_posting_is_return(ledger::AccountKind category, const InvestmentTouch& touch) {
  if (touch.debt) return false;
  return touch.investment_account || category == ledger::AccountKind::Income;
}

}  // namespace tessary::reports
