// The kept lines in the orders of the sort keys and under a query's filter: the text ranks the
// orders compare by, each order made once and kept, the date window's lines, and the filtered
// list in a query's order.
#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "core/ledger/register_memo.h"
#include "core/ledger/register_memo_internal.h"

namespace tessary::ledger::internal {

namespace register_memo {

namespace {

// NOCASE as the engine defines it: ASCII letters folded, bytes compared, then lengths.
int nocase_compare(std::string_view a, std::string_view b) {
  const int r = sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(std::min(a.size(), b.size())));
  if (r != 0) return r;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Ranks of `texts` under `compare`: equal texts share a rank.
template <typename Compare>
std::vector<std::uint32_t> ranks_of(const std::vector<std::string>& texts, Compare compare) {
  std::vector<std::uint32_t> ids(texts.size());
  for (std::uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;
  std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(texts[a], texts[b]) < 0; });
  std::vector<std::uint32_t> rank(texts.size());
  std::uint32_t r = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0 && compare(texts[ids[i - 1]], texts[ids[i]]) != 0) ++r;
    rank[ids[i]] = r;
  }
  return rank;
}

// Extends `rank`, the ranks of the first texts, to every text of `texts`. The new texts are placed
// among the ranked ones by a binary search; the old ranks move up past them but keep their order,
// so that an order sorted by them stays sorted.
template <typename Compare>
void extend_ranks(const std::vector<std::string>& texts, std::vector<std::uint32_t>& rank, Compare compare) {
  const std::size_t old = rank.size();
  if (old == texts.size()) return;
  if (old == 0) {
    rank = ranks_of(texts, compare);
    return;
  }
  std::uint32_t count = 0;  // the old texts' ranks
  for (std::uint32_t r : rank) count = std::max(count, r + 1);
  std::vector<std::uint32_t> holder(count);  // a text of each old rank
  for (std::uint32_t i = 0; i < old; ++i) holder[rank[i]] = i;
  std::vector<std::uint32_t> added(texts.size() - old);
  for (std::size_t k = 0; k < added.size(); ++k) added[k] = static_cast<std::uint32_t>(old + k);
  std::sort(added.begin(), added.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(texts[a], texts[b]) < 0; });
  rank.resize(texts.size());
  std::vector<std::uint32_t> put_before(count + 1, 0);  // new ranks put before each old rank
  std::uint32_t new_ranks = 0;                          // so far, all below the text at hand
  for (std::size_t k = 0; k < added.size(); ++k) {
    const std::string& text = texts[added[k]];
    if (k > 0 && compare(texts[added[k - 1]], text) == 0) {
      rank[added[k]] = rank[added[k - 1]];
      continue;
    }
    std::uint32_t lo = 0, hi = count;  // the first old rank not below `text`
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (compare(texts[holder[mid]], text) < 0) lo = mid + 1; else hi = mid;
    }
    rank[added[k]] = lo + new_ranks;
    if (lo < count && compare(texts[holder[lo]], text) == 0) continue;  // it shares that rank
    ++new_ranks;
    ++put_before[lo];
  }
  for (std::uint32_t r = 1; r <= count; ++r) put_before[r] += put_before[r - 1];
  for (std::size_t i = 0; i < old; ++i) rank[i] += put_before[rank[i]];
}

}  // namespace

// Makes the text ranks `key` reads, for every text.
void ensure_ranks(const KeptLines& kept, SortKey key) {
  if (key == SortKey::Status) {
    extend_ranks(kept.texts, kept.binary_rank, [](std::string_view a, std::string_view b) { return a.compare(b); });
  } else if (key != SortKey::Amount && key != SortKey::Balance) {
    extend_ranks(kept.texts, kept.nocase_rank, nocase_compare);
  }
}

// The ascending order of a sort key, made the first time it is asked for.
const KeptOrder& ascending_order(const KeptLines& kept, SortKey key, const std::string& name) {
  auto [order, added] = db::use_kept_order(kept.orders, name, kKeptOrders, kept.uses);
  if (!added) return *order;
  ensure_ranks(kept, key);
  std::vector<std::uint64_t> value(kept.lines.size());
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = sort_value(kept, key, i);
  db::sort_kept_order(*order, value);
  if (key == SortKey::Balance) {
    // A write shifts the balances after it, and the patch merges this order again by them: kept
    // beside the places, they are read in order rather than looked up line by line.
    order->values.resize(order->places.size());
    for (std::size_t i = 0; i < order->places.size(); ++i) order->values[i] = value[order->places[i]];
  }
  return *order;
}

}  // namespace register_memo

using namespace register_memo;

std::pair<std::uint32_t, std::uint32_t> kept_window(const KeptLines& kept, const std::optional<std::string>& from,
                                                    const std::optional<std::string>& to) {
  const auto first_day = static_cast<std::uint32_t>(
      from ? std::lower_bound(kept.dates.begin(), kept.dates.end(), *from) - kept.dates.begin() : 0);
  const auto past_day = static_cast<std::uint32_t>(
      to ? std::upper_bound(kept.dates.begin(), kept.dates.end(), *to) - kept.dates.begin()
         : static_cast<std::ptrdiff_t>(kept.dates.size()));
  auto first_line_of = [&](std::uint32_t day) {
    return static_cast<std::uint32_t>(std::lower_bound(kept.lines.begin(), kept.lines.end(), day,
                                                       [](const KeptLine& l, std::uint32_t d) { return l.date < d; }) -
                                      kept.lines.begin());
  };
  const std::uint32_t lo = first_line_of(first_day);
  return {lo, std::max(lo, first_line_of(past_day))};
}

std::span<const std::uint32_t> kept_list(const KeptLines& kept, const KeptQuery& q) {
  const std::optional<SortKey> key = sort_key(q.sort);
  if (key && !q.desc && !LineFilter::filters(q)) {
    // Without a filter the ascending list is the order itself, which a write patches anyway.
    const KeptOrder& order = ascending_order(kept, *key, q.sort);
    kept.last_query = q;
    kept.last_list.clear();
    return order.places;
  }
  if (kept.last_query && *kept.last_query == q) return kept.last_list;
  const auto [lo, hi] = kept_window(kept, q.from, q.to);
  const LineFilter filter(kept, q);
  kept.last_list.clear();  // its room is kept for the next list
  // What the filter keeps is found in line order, and then looked up in the sort's order: the
  // sort's places jump about the lines, and a jump into a table an eightieth of their size stays
  // in the cache.
  const bool filtered = LineFilter::filters(q);
  std::vector<std::uint8_t> kept_line;
  if (filtered) {
    kept_line.assign(kept.lines.size(), 0);
    for (std::uint32_t i = lo; i < hi; ++i) kept_line[i] = filter.keeps(i) ? 1 : 0;
  }
  visit_ordered(kept, q, [&](std::uint32_t i) {
    if (!filtered || kept_line[i]) kept.last_list.push_back(i);
  });
  kept.last_query = q;
  return kept.last_list;
}

}  // namespace tessary::ledger::internal
