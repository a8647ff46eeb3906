// The kept lines brought up to date after a write (note 2 of ledger/register_memo.h): the lines
// of the noted transactions read afresh and merged in, each kept order and the last list moved
// past the first changed place, the balance order merged again from the runs that shifted alike.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "core/ledger/register_memo.h"
#include "core/ledger/register_memo_internal.h"

namespace tessary::ledger::internal::register_memo {

namespace {

// How the lines' places moved in a merge.
struct Moves {
  static constexpr std::uint32_t kGone = UINT32_MAX;
  std::vector<std::uint32_t> removed;  // old places of the dropped lines, ascending
  std::vector<std::uint32_t> points;   // per fresh line, its place among the remaining lines
  std::uint32_t first_change = 0;      // places before it, old and new, did not move

  // An old place's new one: less the dropped lines before it, plus the fresh lines put before it.
  std::uint32_t moved_to(std::uint32_t old) const {
    if (old < first_change) return old;
    const auto r = std::lower_bound(removed.begin(), removed.end(), old);
    if (r != removed.end() && *r == old) return kGone;
    const std::uint32_t mid = old - static_cast<std::uint32_t>(r - removed.begin());
    return mid + static_cast<std::uint32_t>(std::upper_bound(points.begin(), points.end(), mid) - points.begin());
  }
  // The new place of fresh line `k`.
  std::uint32_t added(std::size_t k) const { return points[k] + static_cast<std::uint32_t>(k); }
};

// Calls `run` with a function from old places to new ones (Moves::moved_to) for a pass over an
// order's places, which come in no line order: for a write of a line or two the function counts
// without a jump, which would be mispredicted half the time, and reads only its own copies.
template <typename Run>
void with_moves(const Moves& moves, Run&& run) {
  if (moves.removed.size() <= 1 && moves.points.size() <= 1) {
    // No place reaches UINT32_MAX, so a missing line counts nowhere.
    const std::uint32_t r = moves.removed.empty() ? UINT32_MAX : moves.removed.front();
    const std::uint32_t p = moves.points.empty() ? UINT32_MAX : moves.points.front();
    run([r, p](std::uint32_t old) {
      const std::uint32_t mid = old - (r < old ? 1 : 0);
      const std::uint32_t now = mid + (p <= mid ? 1 : 0);
      return r == old ? Moves::kGone : now;
    });
  } else {
    run([&moves](std::uint32_t old) { return moves.moved_to(old); });
  }
}

// Moves the places of `places` (and the run starts beside them, when given) to their new ones,
// dropping the gone ones; a run whose first place went starts at its next.
void move_places(const Moves& moves, std::vector<std::uint32_t>& places, std::vector<bool>* starts) {
  std::vector<std::size_t> gone;  // positions of the gone places, ascending
  std::size_t out = 0;
  with_moves(moves, [&](auto moved_to) {
    std::uint32_t* const at = places.data();
    for (std::size_t i = 0, n = places.size(); i < n; ++i) {
      const std::uint32_t now = moved_to(at[i]);
      at[out] = now;
      out += now != Moves::kGone;
      if (now == Moves::kGone) gone.push_back(i);  // a write drops a few lines: rarely taken
    }
  });
  places.resize(out);
  if (!starts || gone.empty()) return;
  // The run starts move only past a gone place: each block of gone places hands a start it held
  // on to the place after it, and is cut out.
  for (std::size_t b = gone.size(); b-- > 0;) {
    const std::size_t last = gone[b];
    std::size_t first = last;
    bool started = (*starts)[last];
    while (b > 0 && gone[b - 1] == first - 1) {
      first = gone[--b];
      started = started || (*starts)[first];
    }
    if (started && last + 1 < starts->size()) (*starts)[last + 1] = true;
    starts->erase(starts->begin() + static_cast<std::ptrdiff_t>(first), starts->begin() + static_cast<std::ptrdiff_t>(last + 1));
  }
}

// Puts `items` (in `before`'s order) into `places` (in the same order); the run starts beside
// them, when given, get a place for each (set afterwards). Returns the positions taken, ascending.
template <typename Before>
std::vector<std::size_t> insert_places(std::vector<std::uint32_t>& places, std::vector<bool>* starts,
                                       const std::vector<std::uint32_t>& items, Before before) {
  std::vector<std::size_t> taken;
  taken.reserve(items.size());
  // A few go in one by one; more are merged in one pass.
  if (items.size() <= 16) {
    for (std::uint32_t item : items) {
      const auto at = std::upper_bound(places.begin(), places.end(), item, before);
      const auto pos = static_cast<std::size_t>(at - places.begin());
      places.insert(at, item);
      if (starts) starts->insert(starts->begin() + static_cast<std::ptrdiff_t>(pos), false);
      taken.push_back(pos);
    }
    return taken;
  }
  std::vector<std::uint32_t> merged;
  std::vector<bool> merged_starts;
  merged.reserve(places.size() + items.size());
  if (starts) merged_starts.reserve(places.size() + items.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i <= places.size(); ++i) {
    while (k < items.size() && (i == places.size() || !before(places[i], items[k]))) {
      taken.push_back(merged.size());
      merged.push_back(items[k++]);
      if (starts) merged_starts.push_back(false);
    }
    if (i == places.size()) break;
    merged.push_back(places[i]);
    if (starts) merged_starts.push_back((*starts)[i]);
  }
  places = std::move(merged);
  if (starts) *starts = std::move(merged_starts);
  return taken;
}

// Sets the run starts of `order` at the positions `taken` and after each, from the values.
void mark_runs_at(const KeptLines& kept, SortKey key, KeptOrder& order, const std::vector<std::size_t>& taken) {
  auto differs = [&](std::size_t pos) {
    return pos == 0 || sort_value(kept, key, order.places[pos - 1]) != sort_value(kept, key, order.places[pos]);
  };
  for (std::size_t pos : taken) {
    order.starts[pos] = differs(pos);
    if (pos + 1 < order.places.size()) order.starts[pos + 1] = differs(pos + 1);
  }
  order.nulls = static_cast<std::size_t>(
      std::partition_point(order.places.begin(), order.places.end(),
                           [&](std::uint32_t p) { return sort_value(kept, key, p) != kNull; }) -
      order.places.begin());
}

// Runs of the remaining lines, by new place, whose balances moved by the same amount; before the
// first run's start nothing moved.
struct Shift {
  std::uint32_t from = 0;  // the run's first new place
  std::int64_t by = 0;     // how far its balances moved
};

// Sorts `places` again under the balances now, given that places of lines whose balance moved by
// the same amount (`shifts`) are still in order among themselves: the groups are taken apart and
// merged. `before` compares values as now. Returns false when there are too many groups for that
// to pay.
template <typename Before>
bool merge_shifted(std::vector<std::uint32_t>& places, const std::vector<Shift>& shifts, Before before) {
  std::vector<std::int64_t> amounts{0};  // the distinct shifts; 0 for the lines before them
  for (const Shift& s : shifts)
    if (std::find(amounts.begin(), amounts.end(), s.by) == amounts.end()) amounts.push_back(s.by);
  constexpr std::size_t kMostGroups = 8;
  if (amounts.size() > kMostGroups) return false;
  if (amounts.size() == 1) return true;
  std::vector<std::uint32_t> group_of_shift(shifts.size());
  for (std::size_t s = 0; s < shifts.size(); ++s)
    group_of_shift[s] = static_cast<std::uint32_t>(std::find(amounts.begin(), amounts.end(), shifts[s].by) - amounts.begin());
  std::vector<std::vector<std::uint32_t>> groups(amounts.size());
  for (std::uint32_t p : places) {
    const auto s = std::upper_bound(shifts.begin(), shifts.end(), p, [](std::uint32_t x, const Shift& y) { return x < y.from; });
    groups[s == shifts.begin() ? 0 : group_of_shift[static_cast<std::size_t>(s - shifts.begin()) - 1]].push_back(p);
  }
  std::vector<std::uint32_t> merged, out;
  merged = std::move(groups[0]);
  for (std::size_t g = 1; g < groups.size(); ++g) {
    out.clear();
    out.reserve(merged.size() + groups[g].size());
    std::merge(merged.begin(), merged.end(), groups[g].begin(), groups[g].end(), std::back_inserter(out), before);
    std::swap(merged, out);
  }
  places = std::move(merged);
  return true;
}

// Whether (va, pa) comes before (vb, pb) in the balance order: values ascending, ties the newer
// (higher) place first. Bitwise, so that a merge takes either side without a jump it would
// mispredict.
inline bool valued_before(std::uint64_t va, std::uint32_t pa, std::uint64_t vb, std::uint32_t pb) {
  return (va < vb) | ((va == vb) & (pa > pb));
}

// Part of the balance order: `n` places with their values by position, in the order.
struct Valued {
  const std::uint32_t* places;
  const std::uint64_t* values;
  std::size_t n;
};

// Merges `a` and `b` into the places and values at `places` and `values`.
void merge_valued(Valued a, Valued b, std::uint32_t* places, std::uint64_t* values) {
  std::size_t i = 0, j = 0, k = 0;
  while (i < a.n && j < b.n) {
    const bool take_b = valued_before(b.values[j], b.places[j], a.values[i], a.places[i]);
    values[k] = take_b ? b.values[j] : a.values[i];
    places[k] = take_b ? b.places[j] : a.places[i];
    j += take_b;
    i += !take_b;
    ++k;
  }
  std::copy(a.places + i, a.places + a.n, places + k);
  std::copy(a.values + i, a.values + a.n, values + k);
  k += a.n - i;
  std::copy(b.places + j, b.places + b.n, places + k);
  std::copy(b.values + j, b.values + b.n, values + k);
}

// Patches the balance order, whose values are kept beside its places: the remaining lines'
// places move, their values move by their run's shift (`shifts`), the lines of each shift amount
// stay in order among themselves and so are taken apart by amount and merged, and the fresh
// lines (new places `fresh_places`) are put in. Every pass reads the order in its own order.
// False when the order is to be made again when next asked for instead: its values are not kept,
// or there are too many amounts for merging to pay.
bool patch_balance_order(const KeptLines& kept, const Moves& moves, const std::vector<Shift>& shifts,
                         const std::vector<std::uint32_t>& fresh_places, KeptOrder& order) {
  if (order.values.size() != order.places.size()) return false;
  std::vector<std::int64_t> amounts{0};  // the distinct shifts; 0 for the lines before them
  for (const Shift& s : shifts)
    if (std::find(amounts.begin(), amounts.end(), s.by) == amounts.end()) amounts.push_back(s.by);
  constexpr std::size_t kMostGroups = 8;
  if (amounts.size() > kMostGroups) return false;
  const std::size_t lines = kept.lines.size();
  // By the number of shifts that start at or before a new place: its group and how far its
  // value moved.
  std::vector<std::uint32_t> group_at(shifts.size() + 1, 0);
  std::vector<std::uint64_t> by_at(shifts.size() + 1, 0);
  std::vector<std::size_t> room(amounts.size(), 0);  // places each group may take, at most
  room[0] = shifts.empty() ? lines : shifts.front().from;
  for (std::size_t s = 0; s < shifts.size(); ++s) {
    group_at[s + 1] = static_cast<std::uint32_t>(std::find(amounts.begin(), amounts.end(), shifts[s].by) - amounts.begin());
    // A balance's sort value is the balance offset by 2^63, so it moves by the same amount.
    by_at[s + 1] = static_cast<std::uint64_t>(shifts[s].by);
    room[group_at[s + 1]] += (s + 1 < shifts.size() ? shifts[s + 1].from : lines) - shifts[s].from;
  }
  auto shifts_before = [&](std::uint32_t now) -> std::size_t {
    constexpr std::size_t kFew = 16;
    if (shifts.size() > kFew)
      return static_cast<std::size_t>(std::upper_bound(shifts.begin(), shifts.end(), now,
                                                       [](std::uint32_t x, const Shift& y) { return x < y.from; }) -
                                      shifts.begin());
    std::size_t n = 0;
    for (const Shift& s : shifts) n += s.from <= now;
    return n;
  };

  std::size_t total = 0;
  if (amounts.size() == 1) {
    // Nothing shifted: the places move in place.
    with_moves(moves, [&](auto moved_to) {
      std::uint32_t* const places = order.places.data();
      std::uint64_t* const values = order.values.data();
      for (std::size_t i = 0, n = order.places.size(); i < n; ++i) {
        const std::uint32_t now = moved_to(places[i]);
        places[total] = now;
        values[total] = values[i];
        total += now != Moves::kGone;
      }
    });
    order.places.resize(total);
    order.values.resize(total);
  } else {
    // Each place is written to its group's next slot, which only a kept one takes, so that no
    // jump depends on the place (a gone one lands in its group's spare slot).
    std::vector<std::unique_ptr<std::uint32_t[]>> group_places;
    std::vector<std::unique_ptr<std::uint64_t[]>> group_values;
    std::uint32_t* to_place[kMostGroups];
    std::uint64_t* to_value[kMostGroups];
    std::size_t count[kMostGroups] = {};
    for (std::size_t g = 0; g < amounts.size(); ++g) {
      group_places.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(room[g] + 1));
      group_values.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(room[g] + 1));
      to_place[g] = group_places[g].get();
      to_value[g] = group_values[g].get();
    }
    with_moves(moves, [&](auto moved_to) {
      const std::uint32_t* const places = order.places.data();
      const std::uint64_t* const values = order.values.data();
      for (std::size_t i = 0, n = order.places.size(); i < n; ++i) {
        const std::uint32_t now = moved_to(places[i]);
        const std::size_t s = shifts_before(now);
        const std::uint32_t g = group_at[s];
        to_place[g][count[g]] = now;
        to_value[g][count[g]] = values[i] + by_at[s];
        count[g] += now != Moves::kGone;
      }
    });
    for (std::size_t g = 0; g < amounts.size(); ++g) total += count[g];
    // The groups merged two at a time, the last merge into the order itself.
    order.places.resize(total);
    order.values.resize(total);
    Valued merged{to_place[0], to_value[0], count[0]};
    std::vector<std::uint32_t> merged_places[2];
    std::vector<std::uint64_t> merged_values[2];
    for (std::size_t g = 1; g < amounts.size(); ++g) {
      const Valued part{to_place[g], to_value[g], count[g]};
      if (g + 1 == amounts.size()) {
        merge_valued(merged, part, order.places.data(), order.values.data());
      } else {
        std::vector<std::uint32_t>& places = merged_places[g % 2];
        std::vector<std::uint64_t>& values = merged_values[g % 2];
        places.resize(merged.n + part.n);
        values.resize(merged.n + part.n);
        merge_valued(merged, part, places.data(), values.data());
        merged = {places.data(), values.data(), places.size()};
      }
    }
  }

  // The fresh lines, in the order.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> fresh;  // value, place
  for (std::uint32_t p : fresh_places) fresh.emplace_back(sort_value(kept, SortKey::Balance, p), p);
  std::sort(fresh.begin(), fresh.end(),
            [](const auto& a, const auto& b) { return valued_before(a.first, a.second, b.first, b.second); });
  if (fresh.size() <= 16) {
    // A few go in one by one.
    for (const auto& [v, p] : fresh) {
      std::size_t lo = 0, hi = order.places.size();  // the first position the fresh line comes before
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (valued_before(order.values[mid], order.places[mid], v, p)) lo = mid + 1; else hi = mid;
      }
      order.places.insert(order.places.begin() + static_cast<std::ptrdiff_t>(lo), p);
      order.values.insert(order.values.begin() + static_cast<std::ptrdiff_t>(lo), v);
    }
  } else {
    // More are merged in one pass.
    std::vector<std::uint32_t> places(fresh.size());
    std::vector<std::uint64_t> values(fresh.size());
    for (std::size_t k = 0; k < fresh.size(); ++k) std::tie(values[k], places[k]) = fresh[k];
    const std::vector<std::uint32_t> old_places = std::move(order.places);
    const std::vector<std::uint64_t> old_values = std::move(order.values);
    order.places.resize(old_places.size() + fresh.size());
    order.values.resize(old_values.size() + fresh.size());
    merge_valued({old_places.data(), old_values.data(), old_places.size()}, {places.data(), values.data(), places.size()},
                 order.places.data(), order.values.data());
  }

  db::mark_kept_runs_by_position(order, [&](std::size_t i) { return order.values[i]; });
  return true;
}

// Whether the kept lines at old places `removed` are the fresh lines `adding` (dates as kept,
// other names in `fresh_names`): a write that left the account's lines as they were.
bool same_lines(const KeptLines& kept, const std::vector<std::uint32_t>& removed, const std::vector<KeptLine>& adding,
                const std::vector<std::uint32_t>& fresh_names) {
  if (removed.size() != adding.size()) return false;
  for (std::size_t k = 0; k < removed.size(); ++k) {
    const KeptLine& a = kept.lines[removed[k]];
    const KeptLine& b = adding[k];
    if (a.posting_rowid != b.posting_rowid || a.ord != b.ord || a.seq != b.seq || a.amount != b.amount ||
        a.date != b.date || a.num != b.num || a.payee != b.payee || a.memo != b.memo || a.status != b.status ||
        a.flagged != b.flagged || a.other_count != b.other_count ||
        !std::equal(kept.other_names.begin() + a.others, kept.other_names.begin() + a.others + a.other_count,
                    fresh_names.begin() + b.others))
      return false;
  }
  return true;
}

// Merges the lines of the noted transactions `noted` (ascending) into `kept`: the kept lines of
// those transactions give way to `fresh`, read afresh (in line order). What moves is what the
// write changed (note 2): the lines and balances from the first changed place on, each kept order
// and the last list by its places past that and the fresh lines put in, the balance order by the
// groups of lines whose balance moved alike. False when the lines cannot be kept (a sum leaves 64
// bits).
bool merge_lines(KeptLines& kept, const std::vector<std::int64_t>& noted, const ReadLines& fresh) {
  Moves moves;
  const std::int64_t first_noted = noted.empty() ? 0 : noted.front(), last_noted = noted.empty() ? -1 : noted.back();
  // New transactions have rowids above every kept line's: their lines are only added, and the
  // lines need no look for ones to drop. A look notes the highest rowid left.
  if (first_noted <= kept.highest_ord) {
    std::int64_t highest = 0;
    for (std::uint32_t i = 0; i < kept.lines.size(); ++i) {
      const std::int64_t ord = kept.lines[i].ord;
      if (ord >= first_noted && ord <= last_noted && std::binary_search(noted.begin(), noted.end(), ord)) {
        moves.removed.push_back(i);
      } else {
        highest = std::max(highest, ord);
      }
    }
    kept.highest_ord = highest;
  }
  if (moves.removed.empty() && fresh.lines.empty()) return true;

  // New dates are placed among the kept ones; the lines' date indexes move only when one is new.
  std::vector<std::string> new_dates;
  for (const std::string& d : fresh.dates)
    if (!std::binary_search(kept.dates.begin(), kept.dates.end(), d)) new_dates.push_back(d);
  if (!new_dates.empty()) {
    std::vector<std::string> dates;
    dates.reserve(kept.dates.size() + new_dates.size());
    std::merge(kept.dates.begin(), kept.dates.end(), new_dates.begin(), new_dates.end(), std::back_inserter(dates));
    std::vector<std::uint32_t> moved(kept.dates.size());
    for (std::size_t i = 0, k = 0; i < kept.dates.size(); ++i) {
      while (k < new_dates.size() && new_dates[k] < kept.dates[i]) ++k;
      moved[i] = static_cast<std::uint32_t>(i + k);
    }
    for (KeptLine& l : kept.lines) l.date = moved[l.date];
    kept.dates = std::move(dates);
  }
  std::vector<KeptLine> adding = fresh.lines;
  for (KeptLine& l : adding)
    l.date = static_cast<std::uint32_t>(std::lower_bound(kept.dates.begin(), kept.dates.end(), fresh.dates[l.date]) -
                                        kept.dates.begin());
  for (const KeptLine& l : adding) kept.highest_ord = std::max(kept.highest_ord, l.ord);
  if (same_lines(kept, moves.removed, adding, fresh.other_names)) return true;
  for (KeptLine& l : adding) {
    const std::uint32_t at = static_cast<std::uint32_t>(kept.other_names.size());
    kept.other_names.insert(kept.other_names.end(), fresh.other_names.begin() + l.others,
                            fresh.other_names.begin() + l.others + l.other_count);
    l.others = at;
  }

  // Drop the noted transactions' lines and put the fresh ones in their places, in place and from
  // the first change on: a write changes a few lines of many.
  const std::vector<std::uint32_t>& removed = moves.removed;
  if (!removed.empty()) {
    std::size_t out = removed.front();
    for (std::size_t i = removed.front(), r = 0; i < kept.lines.size(); ++i) {
      if (r < removed.size() && removed[r] == i) {
        ++r;
        continue;
      }
      kept.lines[out++] = kept.lines[i];
    }
    kept.lines.resize(out);
  }
  auto key_of = [](const KeptLine& l) { return std::tuple(l.date, l.ord, l.seq, l.posting_rowid); };
  for (const KeptLine& l : adding)
    moves.points.push_back(static_cast<std::uint32_t>(
        std::lower_bound(kept.lines.begin(), kept.lines.end(), l,
                         [&](const KeptLine& x, const KeptLine& y) { return key_of(x) < key_of(y); }) -
        kept.lines.begin()));
  std::size_t end = kept.lines.size();
  kept.lines.resize(end + adding.size());
  for (std::size_t k = adding.size(); k-- > 0;) {
    std::move_backward(kept.lines.begin() + moves.points[k], kept.lines.begin() + static_cast<std::ptrdiff_t>(end),
                       kept.lines.begin() + static_cast<std::ptrdiff_t>(end + k + 1));
    kept.lines[moves.added(k)] = adding[k];
    end = moves.points[k];
  }
  moves.first_change = static_cast<std::uint32_t>(kept.lines.size());
  if (!removed.empty()) moves.first_change = removed.front();
  if (!adding.empty()) moves.first_change = std::min(moves.first_change, moves.added(0));

  // Balances from the first change on, noting where the remaining lines' balances moved.
  std::vector<Shift> shifts;
  bool shifts_known = true;
  {
    const std::uint32_t from = moves.first_change;
    std::int64_t balance = from == 0 ? 0 : kept.lines[from - 1].balance;
    std::size_t next_fresh = 0;
    for (std::size_t i = from; i < kept.lines.size(); ++i) {
      KeptLine& l = kept.lines[i];
      if (__builtin_add_overflow(balance, l.amount, &balance)) return false;
      if (next_fresh < adding.size() && moves.added(next_fresh) == i) {
        ++next_fresh;
      } else {
        std::int64_t by = 0;
        if (__builtin_sub_overflow(balance, l.balance, &by)) shifts_known = false;
        if (shifts.empty() ? by != 0 : by != shifts.back().by) shifts.push_back({static_cast<std::uint32_t>(i), by});
      }
      l.balance = balance;
    }
  }
  note_special_texts(kept);

  std::vector<std::uint32_t> fresh_places(adding.size());
  for (std::size_t k = 0; k < adding.size(); ++k) fresh_places[k] = moves.added(k);
  // The balance order is merged again only while the last list reads it; otherwise it is made
  // again when next asked for, so that writes seen in other orders do not pay for it.
  const bool balance_listed = kept.last_query && sort_key(kept.last_query->sort) == SortKey::Balance;
  for (auto at = kept.orders.begin(); at != kept.orders.end();) {
    const SortKey key = *sort_key(at->first);
    KeptOrder& order = at->second;
    if (key == SortKey::Balance) {
      if ((!shifts.empty() && !balance_listed) || !shifts_known || !patch_balance_order(kept, moves, shifts, fresh_places, order)) {
        at = kept.orders.erase(at);  // made again when next asked for
      } else {
        ++at;
      }
      continue;
    }
    ensure_ranks(kept, key);
    auto before = [&](std::uint32_t a, std::uint32_t b) { return sorts_before(kept, key, a, b); };
    move_places(moves, order.places, &order.starts);
    std::vector<std::uint32_t> items = fresh_places;
    std::sort(items.begin(), items.end(), before);
    const std::vector<std::size_t> taken = insert_places(order.places, &order.starts, items, before);
    mark_runs_at(kept, key, order, taken);
    ++at;
  }

  const bool unfiltered_order = kept.last_query && !LineFilter::filters(*kept.last_query) && sort_key(kept.last_query->sort);
  if (unfiltered_order && !kept.last_query->desc) {
    // The list is the order's places themselves (kept_list).
  } else if (unfiltered_order && kept.orders.count(kept.last_query->sort)) {
    // A list without a filter is its order's places the other way round by runs: read off the
    // order just patched rather than patched itself.
    const KeptQuery q = *kept.last_query;
    kept.last_list.resize(kept.lines.size());
    std::size_t k = 0;
    visit_ordered(kept, q, [&](std::uint32_t i) { kept.last_list[k++] = i; });
  } else if (kept.last_query) {
    const KeptQuery& q = *kept.last_query;
    const std::optional<SortKey> key = sort_key(q.sort);
    if (key) ensure_ranks(kept, *key);
    auto before = [&](std::uint32_t a, std::uint32_t b) { return list_before(kept, key, q.desc, a, b); };
    move_places(moves, kept.last_list, nullptr);
    bool merged = true;
    if (key == SortKey::Balance && !shifts.empty()) {
      // The balances as sort values, taken in line order first: the merge jumps about the lines,
      // and a jump into a table of the values alone stays nearer the cache.
      std::vector<std::uint64_t> value(kept.lines.size());
      for (std::size_t i = 0; i < value.size(); ++i) value[i] = sort_value(kept, SortKey::Balance, i);
      const bool desc = q.desc;
      // The list's order: values in its direction, ties the newer line first (no NULLs here).
      auto by_value = [&](std::uint32_t a, std::uint32_t b) {
        if (value[a] != value[b]) return desc ? value[a] > value[b] : value[a] < value[b];
        return a > b;
      };
      merged = shifts_known && merge_shifted(kept.last_list, shifts, by_value);
    }
    if (!merged) {
      kept.last_query.reset();  // made again when next asked for
      kept.last_list.clear();
    } else {
      const LineFilter filter(kept, q);
      std::vector<std::uint32_t> items;
      for (std::uint32_t p : fresh_places)
        if (filter.in_window(p) && filter.keeps(p)) items.push_back(p);
      std::sort(items.begin(), items.end(), before);
      insert_places(kept.last_list, nullptr, items, before);
    }
  }
  return true;
}

// Transactions per read of noted lines: one cached statement with this many slots.
constexpr std::size_t kNotedSlots = 100;

}  // namespace

// Reads the kept account's lines of the noted transactions and merges them in (note 2); false
// when the memo must be read afresh instead. Db.
Result<bool> patch_lines(db::LedgerDb& db, const std::string& account_id, KeptLines& kept,
                         const std::vector<std::int64_t>& noted) {
  static const std::string sql = [] {
    std::string slots;
    for (std::size_t i = 2; i < kNotedSlots + 2; ++i) slots += (i > 2 ? ", ?" : "?") + std::to_string(i);
    // The noted transactions first, each looked up by rowid, then their postings.
    return lines_select("transactions t CROSS JOIN postings po INDEXED BY postings_transaction "
                        "ON po.transaction_id = t.id") +
           "WHERE po.account_id = ?1 AND t.rowid IN (" + slots + ")" + kLinesOrder;
  }();
  ReadLines fresh;
  for (std::size_t from = 0; from < noted.size(); from += kNotedSlots) {
    ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
    st.bind(1, account_id);
    for (std::size_t k = 0; k < kNotedSlots; ++k) {
      if (from + k < noted.size()) {
        st.bind(static_cast<int>(k + 2), noted[from + k]);
      } else {
        st.bind(static_cast<int>(k + 2), std::nullopt);
      }
    }
    ASSIGN_OR_RETURN(bool usable, read_rows(st, kept, fresh));
    if (!usable) return false;
  }
  // Batches come each in line order; the merge wants one ordered list.
  if (noted.size() > kNotedSlots) {
    std::vector<std::string> dates = fresh.dates;
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    for (KeptLine& l : fresh.lines)
      l.date = static_cast<std::uint32_t>(std::lower_bound(dates.begin(), dates.end(), fresh.dates[l.date]) - dates.begin());
    fresh.dates = std::move(dates);
    std::sort(fresh.lines.begin(), fresh.lines.end(), [](const KeptLine& a, const KeptLine& b) {
      return std::tuple(a.date, a.ord, a.seq, a.posting_rowid) < std::tuple(b.date, b.ord, b.seq, b.posting_rowid);
    });
  }
  return merge_lines(kept, noted, fresh);
}

}  // namespace tessary::ledger::internal::register_memo
