// Rebalancing moves; see alloc/view.h (suggest_moves).
//
// The steps, each a loop below:
//   1. sell candidates: every cash entry and every holding that carries a class over target, as
//      long as its portion of that class reaches the minimum;
//   2. candidates in sheltered accounts first (a sale there carries no tax), then larger first;
//   3. sales take from the candidates until each class's excess is gone, pooling the proceeds
//      per account (pool order = the order in which accounts first sold);
//   4. each pool buys the classes under target, in the order stocks, bonds, other, cash (cash
//      last: unspent proceeds are cash already), naming the account's largest holding of that
//      class when it is at least a tenth of the purchase.
#include <algorithm>
#include <array>

#include "core/alloc/view.h"

namespace tessary::alloc {

namespace {

using i128 = __int128;

// The class's part of an amount: (v * share + 5000) / 10000 truncated.
std::int64_t portion(std::int64_t value, std::int64_t share) {
  const i128 p = (static_cast<i128>(value) * share + 5000) / 10000;
  if (p > INT64_MAX) return INT64_MAX;
  if (p < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(p);
}

struct Candidate {
  std::string account_id;
  std::string account_name;
  bool sheltered = false;
  std::optional<std::string> security_id;
  std::optional<std::string> security_name;
  std::size_t class_index = 0;
  std::int64_t amount = 0;
};

struct PoolEntry {
  std::string account_id;
  std::string account_name;
  bool sheltered = false;
  std::int64_t amount = 0;  // freed by sales and not yet spent
};

// The order in which proceeds fill the classes under target.
constexpr std::array<std::size_t, 4> kPurchaseOrder = {0, 1, 3, 2};  // stocks, bonds, other, cash

}  // namespace

std::vector<AllocationMove> suggest_moves(const std::vector<AllocationClass>& classes,
                                          const std::vector<AllocationLine>& lines,
                                          const std::vector<AllocationCash>& cash, std::int64_t minimum) {
  std::array<std::int64_t, 4> gaps{};
  for (std::size_t i = 0; i < 4 && i < classes.size(); ++i) gaps[i] = classes[i].gap;

  std::vector<Candidate> candidates;
  for (std::size_t k = 0; k < 4; ++k) {
    if (gaps[k] >= 0) continue;
    for (const AllocationCash& c : cash) {
      const std::int64_t p = portion(c.value, share_of(c.mix, kClasses[k]));
      if (p >= minimum) candidates.push_back({c.account_id, c.account_name, c.sheltered, {}, {}, k, p});
    }
    for (const AllocationLine& line : lines) {
      const std::int64_t share = share_of(line.mix, kClasses[k]);
      if (share <= 0) continue;
      for (const AllocationHolding& h : line.accounts) {
        const std::int64_t p = portion(h.value, share);
        if (p >= minimum) {
          candidates.push_back({h.account_id, h.account_name, h.sheltered, line.security_id, line.name, k, p});
        }
      }
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.sheltered != b.sheltered) return a.sheltered;
    return a.amount > b.amount;
  });

  std::array<std::int64_t, 4> excess{};
  for (std::size_t k = 0; k < 4; ++k) excess[k] = gaps[k] >= 0 ? 0 : (gaps[k] == INT64_MIN ? INT64_MAX : -gaps[k]);
  std::vector<AllocationMove> sales;
  std::vector<PoolEntry> pool;
  for (Candidate& c : candidates) {
    const std::int64_t take = std::min(excess[c.class_index], c.amount);
    if (take <= 0) continue;
    excess[c.class_index] -= take;
    c.amount -= take;
    sales.push_back(AllocationMove{true, std::string(class_name(kClasses[c.class_index])), take, c.account_id,
                                   c.account_name, c.sheltered, c.security_id, c.security_name});
    auto it = std::find_if(pool.begin(), pool.end(), [&](const PoolEntry& e) { return e.account_id == c.account_id; });
    if (it == pool.end()) {
      pool.push_back({c.account_id, c.account_name, c.sheltered, take});
    } else {
      it->amount += take;  // at most the sum of the excesses, each a gap of the 64-bit range
    }
  }

  std::array<std::int64_t, 4> need{};
  for (std::size_t k = 0; k < 4; ++k) need[k] = std::max<std::int64_t>(gaps[k], 0);
  std::vector<AllocationMove> purchases;
  for (PoolEntry& entry : pool) {
    for (std::size_t k : kPurchaseOrder) {
      const std::int64_t give = std::min(need[k], entry.amount);
      if (give <= 0) continue;
      need[k] -= give;
      entry.amount -= give;
      const std::int64_t threshold = give / 10;
      const AllocationLine* chosen = nullptr;
      std::int64_t best = 0;
      for (const AllocationLine& line : lines) {
        const std::int64_t share = share_of(line.mix, kClasses[k]);
        if (share <= 0) continue;
        for (const AllocationHolding& h : line.accounts) {
          if (h.account_id != entry.account_id) continue;
          const std::int64_t p = portion(h.value, share);
          // On equal portions the later line wins.
          if (p >= threshold && (chosen == nullptr || p >= best)) {
            chosen = &line;
            best = p;
          }
        }
      }
      AllocationMove move{false, std::string(class_name(kClasses[k])), give, entry.account_id, entry.account_name,
                          entry.sheltered, std::nullopt, std::nullopt};
      if (chosen) {
        move.security_id = chosen->security_id;
        move.security_name = chosen->name;
      }
      purchases.push_back(std::move(move));
    }
  }

  std::vector<AllocationMove> moves = std::move(sales);
  moves.insert(moves.end(), std::make_move_iterator(purchases.begin()), std::make_move_iterator(purchases.end()));
  std::stable_sort(moves.begin(), moves.end(), [](const AllocationMove& a, const AllocationMove& b) {
    if (a.account_name != b.account_name) return a.account_name < b.account_name;
    if (a.sell != b.sell) return a.sell;
    return a.amount > b.amount;
  });
  return moves;
}

}  // namespace tessary::alloc
