// The orders a register keeps of its rows on the connection (the account register's lines, the
// investment register's rows). Each row sorts by one 64-bit value (kKeptNull for NULL, after every
// value); an order is the rows' places sorted by it ascending with ties newest (highest place)
// first, marked where each run of equal values starts, so that the descending order is the same
// places walked back run by run with each run's tie-break kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::db {

inline constexpr std::uint64_t kKeptNull = UINT64_MAX;

// One sort key's ascending order of the kept rows.
struct KeptOrder {
  std::vector<std::uint32_t> places;  // row places in the order
  std::vector<bool> starts;           // by position: true where a run of equal values starts
  std::vector<std::uint64_t> values;  // by position, the places' values, where the keeper holds
                                      //   them beside the places (else empty)
  std::size_t nulls = 0;              // the position where the NULL rows begin
  std::uint64_t used = 0;             // when it was last asked for (the keeper's count of uses)
};

// Sets the runs and the NULL start of `order` from its values in order: `value_at(i)` is the
// value of the row at position i.
template <typename ValueAt>
void mark_kept_runs_by_position(KeptOrder& order, ValueAt&& value_at) {
  const std::size_t n = order.places.size();
  // A bit is cleared only where a value repeats the one before it.
  order.starts.assign(n, true);
  order.nulls = n;
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t v = value_at(i);
    if (i > 0 && v == previous) order.starts[i] = false;
    if (v == kKeptNull && order.nulls == n) order.nulls = i;
    previous = v;
  }
}

// Sets the runs and the NULL start of `order` from its places; `value(place)` is a row's value.
template <typename Value>
void mark_kept_runs(KeptOrder& order, Value&& value) {
  mark_kept_runs_by_position(order, [&](std::size_t i) { return value(order.places[i]); });
}

// Makes `order` the ascending order of the rows whose values are `value` (by place).
inline void sort_kept_order(KeptOrder& order, const std::vector<std::uint64_t>& value) {
  const std::size_t n = value.size();
  order.places.resize(n);
  for (std::size_t i = 0; i < n; ++i) order.places[i] = static_cast<std::uint32_t>(n - 1 - i);
  // Rows start newest first, so a stable sort leaves ties in the tie-break's order.
  std::stable_sort(order.places.begin(), order.places.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return value[a] < value[b]; });
  mark_kept_runs(order, [&](std::uint32_t p) { return value[p]; });
}

// The order kept under `name` in `orders` (a map of names to KeptOrder), marked as used now
// (`uses` counts the asks); when it is not kept yet and `most` are, the least recently used one
// makes room. Second: whether the order is new, and so still to be made.
template <typename Orders>
std::pair<KeptOrder*, bool> use_kept_order(Orders& orders, std::string_view name, std::size_t most,
                                           std::uint64_t& uses) {
  auto at = orders.find(name);
  const bool added = at == orders.end();
  if (added) {
    if (orders.size() >= most) {
      orders.erase(std::min_element(orders.begin(), orders.end(),
                                    [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    at = orders.emplace(std::string(name), KeptOrder{}).first;
  }
  at->second.used = ++uses;
  return {&at->second, added};
}

// Visits the places of `asc` in its order, or in the descending one: the runs of equal values in
// reverse, each keeping its tie-break order (newest first whatever the direction), and the NULL
// rows still last.
template <typename Visit>
void visit_kept_order(const KeptOrder& asc, bool desc, Visit&& visit) {
  if (!desc) {
    for (std::uint32_t p : asc.places) visit(p);
    return;
  }
  std::size_t end = asc.nulls;
  while (end > 0) {
    std::size_t begin = end - 1;
    while (!asc.starts[begin]) --begin;
    for (std::size_t i = begin; i < end; ++i) visit(asc.places[i]);
    end = begin;
  }
  for (std::size_t i = asc.nulls; i < asc.places.size(); ++i) visit(asc.places[i]);
}

}  // namespace tessary::db
