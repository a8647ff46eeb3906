// The currency plan of QIF files and the applying of the user's answers.
//
// Evidence: each account's transfers, per other account, as (amounts, date) entries. A pair of
// accounts whose own sections both name the other is compared: entries with a shared amount
// within the window match ("same"), the rest pair up within 3 days ("differ"). More differing
// than matching entries makes the pair differ; otherwise the two join one group (union-find).
// The other side of each comparison is kept sorted by date, so a search looks only at the
// entries within the window instead of scanning the whole side.
#include "core/qif/currency.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::qif {
namespace {

struct TransferEvidence {
  std::vector<std::int64_t> amounts;     // absolute amounts, 2 decimals
  Date date;
};

struct Working {
  std::map<std::string, std::string> names;  // key (lower case) -> first display name
  std::map<std::pair<std::string, std::string>, std::vector<TransferEvidence>> pairs;
  std::map<std::string, std::string> parent;
};

// The account named by a category text in brackets, read as the import reads it (so that a name
// holding a "/" is the whole name); none for anything else.
std::optional<std::string> transfer_target(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::optional<std::string_view> inner = bracketed_account(read_category_text(*text).category);
  if (!inner || inner->empty()) return std::nullopt;
  return std::string(*inner);
}

std::optional<std::int64_t> abs_amount(std::string_view text, char separator) {
  auto a = money::parse_amount(ledger::trim_text(text), 2, separator);
  if (!a) return std::nullopt;
  return *a < 0 ? -*a : *a;
}

void record_transfer(Working& w, const std::string& key, const std::string& target, const Date& date,
                     std::vector<std::int64_t> amounts) {
  const std::string other = lower_text(target);
  if (other == key || amounts.empty()) return;
  w.names.emplace(other, target);
  w.pairs[{key, other}].push_back(TransferEvidence{std::move(amounts), date});
}

std::int64_t day_number(const Date& d) { return std::chrono::sys_days(d).time_since_epoch().count(); }

// The root of `key`; only `key` itself is pointed at it.
std::string find_group_root(Working& w, const std::string& key) {
  std::string at = key;
  while (w.parent[at] != at) at = w.parent[at];
  w.parent[key] = at;
  return at;
}

bool share_amount(const TransferEvidence& a, const TransferEvidence& b) {
  for (std::int64_t x : a.amounts) {
    if (std::find(b.amounts.begin(), b.amounts.end(), x) != b.amounts.end()) return true;
  }
  return false;
}

// Compares the two sides of one pair; returns (same, differ).
std::pair<int, int> compare_sides(const std::vector<TransferEvidence>& xs, const std::vector<TransferEvidence>& ys,
                                  std::int64_t window) {
  // Y's entries by date (ties keep their order), so each x looks only at the entries in range.
  std::vector<std::size_t> order(ys.size());
  for (std::size_t i = 0; i < ys.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return day_number(ys[a].date) < day_number(ys[b].date); });
  std::vector<std::int64_t> days(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) days[i] = day_number(ys[order[i]].date);
  std::vector<bool> taken(ys.size(), false);

  // The free y nearest to x within `reach` days passing `fits`; the earliest in Y's order on ties.
  auto choose = [&](const TransferEvidence& x, std::int64_t reach, bool need_amount) -> std::optional<std::size_t> {
    const std::int64_t d = day_number(x.date);
    const auto lo = std::lower_bound(days.begin(), days.end(), d - reach) - days.begin();
    const auto hi = std::upper_bound(days.begin(), days.end(), d + reach) - days.begin();
    std::optional<std::size_t> best;
    std::int64_t best_distance = 0;
    for (auto k = lo; k < hi; ++k) {
      const std::size_t y = order[static_cast<std::size_t>(k)];
      if (taken[y]) continue;
      if (need_amount && !share_amount(x, ys[y])) continue;
      const std::int64_t distance = std::abs(days[static_cast<std::size_t>(k)] - d);
      if (!best || distance < best_distance || (distance == best_distance && y < *best)) {
        best = y;
        best_distance = distance;
      }
    }
    return best;
  };

  int same = 0;
  int differ = 0;
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (auto y = choose(xs[i], window, true)) {
      taken[*y] = true;
      ++same;
    } else {
      waiting.push_back(i);
    }
  }
  for (std::size_t i : waiting) {
    if (auto y = choose(xs[i], 3, false)) {
      taken[*y] = true;
      ++differ;
    }
  }
  return {same, differ};
}

Result<std::optional<std::string>> existing_currency(db::LedgerDb& db, const std::string& name) {
  ASSIGN_OR_RETURN(std::optional<ledger::LedgerAccount> account, ledger::find_account_by_alias(db, name));
  if (!account) return std::optional<std::string>();
  return std::optional<std::string>(account->currency);
}

void read_files(Working& w, const std::vector<QifFile>& files, char separator) {
  for (const QifFile& file : files) {
    for (const QifAccount& account : file.accounts) {
      if (!account.name) continue;
      const std::string name(ledger::trim_text(*account.name));
      if (name.empty()) continue;
      const std::string key = lower_text(name);
      w.names.emplace(key, name);
      for (const QifTransaction& t : account.transactions) {
        if (!t.splits.empty()) {
          std::map<std::string, std::vector<std::int64_t>> by_target;
          for (const QifSplit& s : t.splits) {
            auto target = transfer_target(s.category);
            auto amount = abs_amount(s.amount, separator);
            if (target && amount) by_target[*target].push_back(*amount);
          }
          for (auto& [target, amounts] : by_target) {
            if (amounts.size() >= 2) {
              std::int64_t sum = 0;
              bool overflow = false;
              for (std::int64_t a : amounts) overflow |= __builtin_add_overflow(sum, a, &sum);
              // A sum beyond the 64-bit range is left out like an amount that does not read.
              if (!overflow) amounts.push_back(sum);
            }
            record_transfer(w, key, target, t.date, amounts);
          }
          continue;
        }
        auto target = transfer_target(t.category);
        auto amount = abs_amount(t.amount, separator);
        if (target && amount) record_transfer(w, key, *target, t.date, {*amount});
      }
      for (const QifInvestTransaction& t : account.invest_transactions) {
        auto target = transfer_target(t.category);
        if (!target) continue;
        std::optional<std::int64_t> amount;
        if (t.transfer_amount) amount = abs_amount(*t.transfer_amount, separator);
        if (!amount && t.amount) amount = abs_amount(*t.amount, separator);
        if (amount) record_transfer(w, key, *target, t.date, {*amount});
      }
    }
  }
}

}  // namespace

Result<CurrencyPlan> currency_plan(db::LedgerDb& db, const std::vector<QifFile>& files, char decimal_separator,
                                   std::int64_t window_days) {
  CurrencyPlan plan;
  ASSIGN_OR_RETURN(plan.home_currency, ledger::home_currency(db));
  Working w;
  read_files(w, files, decimal_separator);

  std::vector<std::pair<std::string, std::string>> matching, differing;
  for (const auto& [key, evidence] : w.pairs) {
    const auto& [a, b] = key;
    if (!(a < b)) continue;
    const auto back = w.pairs.find({b, a});
    if (back == w.pairs.end()) continue;
    const auto [same, differ] = compare_sides(evidence, back->second, window_days);
    if (same + differ == 0) continue;
    (same < differ ? differing : matching).emplace_back(a, b);
  }

  for (const auto& [key, name] : w.names) w.parent[key] = key;
  for (const auto& [a, b] : matching) {
    const std::string ra = find_group_root(w, a);
    const std::string rb = find_group_root(w, b);
    if (ra != rb) w.parent[ra] = rb;
  }
  std::set<std::string> differing_roots;
  for (const auto& [a, b] : differing) {
    differing_roots.insert(find_group_root(w, a));
    differing_roots.insert(find_group_root(w, b));
  }
  if (differing_roots.empty()) return plan;

  std::map<std::string, std::vector<std::string>> members;  // root -> keys in key order
  for (const auto& [key, name] : w.names) members[find_group_root(w, key)].push_back(key);
  std::map<std::string, std::optional<std::string>> currency_of;
  for (const auto& [key, name] : w.names) {
    ASSIGN_OR_RETURN(currency_of[key], existing_currency(db, name));
  }

  // The home group: greatest (score, members, root).
  std::optional<std::tuple<std::int64_t, std::size_t, std::string>> best;
  for (const auto& [root, keys] : members) {
    std::int64_t score = 0;
    for (const std::string& k : keys) {
      if (currency_of[k]) score += *currency_of[k] == plan.home_currency ? 1 : -1;
    }
    auto candidate = std::make_tuple(score, keys.size(), root);
    if (!best || candidate > *best) best = candidate;
  }
  const std::string home_root = std::get<2>(*best);

  std::vector<std::string> listed(differing_roots.begin(), differing_roots.end());
  if (!differing_roots.count(home_root)) listed.push_back(home_root);
  std::stable_partition(listed.begin(), listed.end(), [&](const std::string& r) { return r == home_root; });
  for (const std::string& root : listed) {
    CurrencyGroup group;
    group.home = root == home_root;
    std::set<std::string> currencies;
    for (const std::string& k : members[root]) {
      group.accounts.push_back(PlanAccount{w.names[k], currency_of[k]});
      if (currency_of[k]) currencies.insert(*currency_of[k]);
    }
    if (currencies.size() == 1) {
      group.suggested = *currencies.begin();
    } else if (currencies.empty() && group.home) {
      group.suggested = plan.home_currency;
    }
    if (!group.suggested) plan.needs_answer = true;
    plan.groups.push_back(std::move(group));
  }
  return plan;
}

Result<void> apply_currency_answers(db::LedgerDb& db, const std::vector<GroupChoice>& choices) {
  for (const GroupChoice& choice : choices) {
    TRY(ledger::currency_minor_units(db, choice.currency));
    for (const std::string& name : choice.accounts) {
      ASSIGN_OR_RETURN(std::optional<ledger::LedgerAccount> account, ledger::find_account_by_alias(db, name));
      if (!account) {
        ledger::NewAccount input;
        input.name = name;
        input.currency = choice.currency;
        input.kind = ledger::AccountKind::Checking;
        ASSIGN_OR_RETURN(ledger::LedgerAccount made, ledger::create_account(db, input));
        continue;
      }
      if (account->currency != choice.currency) TRY(ledger::set_account_currency(db, account->id, choice.currency));
    }
  }
  return Ok();
}

}  // namespace tessary::qif
