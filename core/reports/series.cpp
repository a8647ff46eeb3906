// Net worth and the portfolio series (reports/series.h).
#include "core/reports/series.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <functional>
#include <latch>
#include <limits>
#include <numeric>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/invest/wide.h"
#include "core/reports/common.h"
#include "core/reports/rows.h"
#include "core/reports/valuation_memo.h"

namespace tessary::reports {

namespace {

using invest::internal::i128;
using invest::internal::saturate;
using namespace std::chrono;

Date last_day_of(year_month ym) { return Date{ym / last}; }

// The start of a series from its first posting: for steps of 2 or more, the first day of the
// month before the step-period (counted from January) that holds the posting, so that the first
// grid date is the period end before it; else the posting's date itself.
Date aligned_start(Date first_posting, unsigned step) {
  if (step < 2) return first_posting;
  const unsigned m = static_cast<unsigned>(first_posting.month());
  const unsigned k = std::min(step, 12u);
  const unsigned p = m - (m - 1) % k;
  if (p == 1) return Date{(first_posting.year() - years{1}) / December / 1};
  return Date{first_posting.year() / month{p - 1} / 1};
}

std::string in_list(std::size_t n) { return "(" + (n == 0 ? std::string("''") : placeholders(n)) + ")"; }

std::int64_t days_between(Date a, Date b) { return (sys_days{b} - sys_days{a}).count(); }

// The place of an account in a series, or of the one account a flow transaction goes to wholly:
// kNoPosition when there is none.
constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

// One transaction of a series' flows.
struct FlowTransaction {
  std::int64_t flow = 0;  // transaction_flow of its sums, once they are all in
  std::int32_t date = 0;  // date_key of its date
  // The position of the one account of the series it touches, which takes the whole flow (its
  // sum and the rest of the flow, as listed sums would give it); kNoPosition when it touches
  // several or its sums are listed.
  std::uint32_t sole = kNoPosition;
  // Its sums per account of the series: `sum_count` of its list's `sums` from `first_sum` on.
  // None in a series of one account, which takes the whole flow, and when `sole` is set.
  std::uint32_t first_sum = 0;
  std::uint32_t sum_count = 0;
};

// A stretch of a series' flow transactions; a series walks its stretches one after another.
struct FlowList {
  std::vector<FlowTransaction> transactions;  // by date
  // The listed sums (position, sum), each transaction's together, in the order of the accounts'
  // ids, as the largest of equal sums is the last one.
  std::vector<std::pair<std::size_t, i128>> sums;
};

// Puts one transaction's accounts in the order of their ids.
void order_account_sums(std::span<std::pair<std::size_t, i128>> sums, const std::vector<ledger::LedgerAccount>& accounts) {
  if (sums.size() < 2) return;
  std::sort(sums.begin(), sums.end(),
            [&](const auto& a, const auto& b) { return accounts[a.first].id < accounts[b.first].id; });
}

struct ForeignPosting {
  std::string date;
  std::size_t position = 0;  // index into the accounts
  std::int64_t amount = 0;
  std::int64_t home = 0;
};

// amount in the account's currency at `rate` (account units per home unit x 10^9) in home units.
std::int64_t at_rate(std::int64_t amount, std::uint32_t from_minor, std::uint32_t home_minor, std::int64_t rate) {
  return to_home(amount, from_minor, home_minor, rate);
}

// What the liquid rule needs to know of each slot of a memo for the accounts of one series.
struct SlotRoles {
  std::vector<std::uint32_t> position;     // the account's first place in the series; kNoPosition: not in it
  std::vector<char> investment_category;   // one of the investment categories
};

SlotRoles slot_roles(const FlowMemo& memo, const std::vector<ledger::LedgerAccount>& accounts,
                     const std::vector<std::string>& investment) {
  const std::size_t slots = memo.slot_is_category.size();
  SlotRoles roles;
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

// The liquid rule's sums of one transaction (its postings and action) for the accounts
// `in_set(slot)` accepts. Every posting outside the set is money that crossed its border (another
// account, an income or expense category, a paycheck's pay and taxes beside its share into a
// retirement account), except the investment categories: dividends, interest, gains and
// commissions are what the money earned, and stay in the gain.
template <typename InSet>
TransactionSums liquid_sums(std::span<const FlowMemo::Posting> postings, InSet in_set, const SlotRoles& roles) {
  i128 inside = 0, external = 0, invested = 0;
  bool has_external = false;
  for (const FlowMemo::Posting& p : postings) {
    if (in_set(p.slot)) {
      inside += p.amount;
    } else if (roles.investment_category[p.slot]) {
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

// One posting as read, before the memo holds it with its transaction's others.
struct ReadPosting {
  std::uint32_t transaction = 0;  // its transaction's place as read
  std::uint32_t slot = 0;         // as FlowMemo::Posting
  std::int64_t amount = 0;
};

// Each transaction's place in date order (the order read within a date), by its place as read.
std::vector<std::uint32_t> date_places(const std::vector<FlowMemo::Transaction>& transactions) {
  std::vector<std::uint32_t> place_of(transactions.size());
  if (transactions.empty()) return place_of;
  const auto [low, high] = std::minmax_element(transactions.begin(), transactions.end(),
                                               [](const auto& a, const auto& b) { return a.date < b.date; });
  const std::uint64_t keys = static_cast<std::uint64_t>(static_cast<std::int64_t>(high->date) - low->date) + 1;
  if (keys <= 4 * transactions.size() + 1024) {
    // A span's keys are few (two a day): counted, each transaction goes straight to its place.
    std::vector<std::uint32_t> next(keys + 1, 0);
    for (const FlowMemo::Transaction& t : transactions) ++next[static_cast<std::size_t>(t.date - low->date) + 1];
    for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
    for (std::uint32_t i = 0; i < transactions.size(); ++i) {
      place_of[i] = next[static_cast<std::size_t>(transactions[i].date - low->date)]++;
    }
    return place_of;
  }
  std::vector<std::uint32_t> order(transactions.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::tie(transactions[a].date, a) < std::tie(transactions[b].date, b);
  });
  for (std::uint32_t i = 0; i < order.size(); ++i) place_of[order[i]] = i;
  return place_of;
}

// Puts the memo's transactions in date order (the order read within a date) and their postings
// together (in the order read), so that a series walks them as they stand; with `list_slots`,
// lists each account's transactions in that order too. Gives each transaction's place in date
// order, by its place as read.
std::vector<std::uint32_t> order_by_date(FlowMemo& memo, const std::vector<ReadPosting>& read, bool list_slots) {
  std::vector<FlowMemo::Transaction>& transactions = memo.transactions;
  std::vector<std::uint32_t> place_of = date_places(transactions);
  {
    std::vector<FlowMemo::Transaction> sorted(transactions.size());
    for (std::uint32_t i = 0; i < transactions.size(); ++i) sorted[place_of[i]] = transactions[i];
    transactions = std::move(sorted);
  }
  for (const ReadPosting& r : read) ++transactions[place_of[r.transaction]].posting_count;
  std::uint32_t next = 0;
  for (FlowMemo::Transaction& t : transactions) {
    t.first_posting = next;
    next += t.posting_count;
    t.posting_count = 0;
  }
  memo.postings.resize(read.size());
  for (const ReadPosting& r : read) {
    FlowMemo::Transaction& t = transactions[place_of[r.transaction]];
    memo.postings[t.first_posting + t.posting_count++] = FlowMemo::Posting{r.slot, r.amount};
  }
  if (!list_slots) return place_of;
  memo.transactions_of_slot.assign(memo.slot_is_category.size(), {});
  for (std::uint32_t i = 0; i < transactions.size(); ++i) {
    const std::span<const FlowMemo::Posting> postings = memo.postings_of(transactions[i]);
    for (auto p = postings.begin(); p != postings.end(); ++p) {
      const bool first_of_slot =
          std::none_of(postings.begin(), p, [&](const FlowMemo::Posting& q) { return q.slot == p->slot; });
      if (first_of_slot) memo.transactions_of_slot[p->slot].push_back(i);
    }
  }
  return place_of;
}

// The transactions and postings of a span as one read finds them, before order_by_date: the
// transactions in the order first read, each posting naming its transaction's place among them.
struct SpanRows {
  std::vector<FlowMemo::Transaction> transactions;
  std::vector<ReadPosting> postings;
  TransactionSet by_id;  // the transactions' ids, at their places
};

// The transactions that have an action, as the (id, action) index gives them. The ids lie one
// after another in one text, which every part of a span reads through.
struct ActionRows {
  std::string ids;                          // the ids, one after another
  std::vector<std::size_t> ends;            // per row: where its id ends in `ids`
  std::vector<Result<FlowAction>> actions;  // per row: its action; an error counts only for a transaction that is read

  std::string_view id(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(ids).substr(start, ends[i] - start);
  }
};

// Every transaction that has an action. Actions are rare, and the (id, action) index gives the
// ones there are without the table, in one pass. Db.
Result<ActionRows> read_action_rows(db::LedgerDb& db) {
  ActionRows out;
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT id, action FROM transactions WHERE action IS NOT NULL"));
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    // An id that is not text fails as it reads; one that is, is kept as its bytes to be looked up.
    const std::optional<std::string_view> id = db::text_view(st, 0);
    if (!id) {
      TRY(st.text(0));
      continue;
    }
    Result<std::optional<std::string>> action = st.opt_text(1);
    out.ids.append(*id);
    out.ends.push_back(out.ids.size());
    out.actions.push_back(action.ok() ? Result<FlowAction>(flow_action(*action)) : Result<FlowAction>(action.error()));
  }
  return out;
}

// The accounts of the ledger, each at a slot: `memo.slot_of` and `memo.slot_is_category`. Db.
Result<void> read_slots(db::LedgerDb& db, FlowMemo& memo) {
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT id, kind FROM accounts"));
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string id, st.text(0));
    ASSIGN_OR_RETURN(std::string kind, st.text(1));
    memo.slot_of.emplace(std::move(id), static_cast<std::uint32_t>(memo.slot_is_category.size()));
    memo.slot_is_category.push_back(kind == "income" || kind == "expense");
  }
  return Ok();
}

// The accounts with a slot that are not among `ids`.
std::vector<std::string> other_accounts(const FlowMemo& memo, const std::vector<std::string>& ids) {
  const std::unordered_set<std::string> set(ids.begin(), ids.end());
  std::vector<std::string> out;
  for (const auto& [id, slot] : memo.slot_of) {
    if (set.count(id) == 0) out.push_back(id);
  }
  return out;
}

// The rows of the transactions that touch `ids` dated after `from` and on or before `end`, with
// the slots of `slot_of`. Each side is read through the (account, date) index that covers it,
// in one pass each: the accounts' own postings name the transactions, the other accounts'
// postings in the span are kept when they belong to one of them. No row is looked up one by one.
Result<SpanRows> read_span_rows(db::LedgerDb& db, const std::unordered_map<std::string, std::uint32_t>& slot_of,
                                const std::vector<std::string>& ids, const std::vector<std::string>& others,
                                const std::string& from, const std::string& end) {
  SpanRows out;
  TransactionSet& by_id = out.by_id;
  auto read = [&](const std::vector<std::string>& accounts, bool names_transactions) -> Result<void> {
    if (accounts.empty()) return Ok();
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT transaction_id, account_id, date, COALESCE(home_amount, amount) FROM postings "
                               "WHERE account_id IN (" + placeholders(accounts.size()) + ") AND date > ? AND date <= ?"));
    int at = 1;
    for (const std::string& id : accounts) st.bind(at++, id);
    st.bind(at++, from);
    st.bind(at, end);
    // The rows come by account: its id is taken (and checked) when it changes. Within an account
    // they come by date, so a date is read (and checked) when it changes too.
    std::string account;
    std::uint32_t slot = 0;
    bool known = false, started = false;
    std::string date;
    std::int32_t key = 0;
    bool dated = false;
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      if (!started || !internal::same_text(st, 1, account)) {
        ASSIGN_OR_RETURN(account, st.text(1));
        started = true;
        const auto found = slot_of.find(account);
        known = found != slot_of.end();
        if (known) slot = found->second;
      }
      if (!known) continue;  // a posting without its account row counts nowhere
      const std::optional<std::string_view> txn = db::text_view(st, 0);
      if (!txn) {
        TRY(st.text(0));  // an id that is not text fails as it reads
        continue;
      }
      std::uint32_t index = 0;
      if (names_transactions) {
        // One look-up: the id is added, and a place not seen before is a new transaction.
        index = by_id.insert(*txn);
        if (index == out.transactions.size()) {
          if (!dated || !internal::same_text(st, 2, date)) {
            ASSIGN_OR_RETURN(date, st.text(2));
            dated = true;
            key = date_key(date);
          }
          FlowMemo::Transaction t;
          t.date = key;
          out.transactions.push_back(t);
        }
      } else {
        const std::optional<std::uint32_t> found = by_id.place_of(*txn);
        if (!found) continue;
        index = *found;
      }
      ASSIGN_OR_RETURN(std::int64_t amount, st.integer(3));
      out.postings.push_back(ReadPosting{index, slot, amount});
    }
    return Ok();
  };
  TRY(read(ids, true));
  TRY(read(others, false));
  return out;
}

// The actions of the transactions of `by_id`, from the rows of every transaction that has one,
// onto `transactions`, which holds them in date order at `place_of` (by their places in `by_id`).
Result<void> set_actions(const TransactionSet& by_id, const std::vector<std::uint32_t>& place_of,
                         std::vector<FlowMemo::Transaction>& transactions, const ActionRows& actions) {
  for (std::size_t i = 0; i < actions.ends.size(); ++i) {
    const std::optional<std::uint32_t> found = by_id.place_of(actions.id(i));
    if (!found) continue;
    const Result<FlowAction>& action = actions.actions[i];
    if (!action.ok()) return action.error();
    transactions[place_of[*found]].action = *action;
  }
  return Ok();
}

// The span (from, end] cut into `parts` spans of about as many days from `first` (a date text
// within the span) to `end`, as (after, up to) date texts that together hold every date text of
// the span once, the first from `from` on; none when `first` or `end` does not read as a date or
// that stretch is too short to cut.
std::optional<std::vector<std::pair<std::string, std::string>>> cut_span(const std::string& from, const std::string& first,
                                                                         const std::string& end, std::size_t parts) {
  Result<Date> start = ledger::parse_date(first);
  Result<Date> last = ledger::parse_date(end);
  if (!start.ok() || !last.ok()) return std::nullopt;
  const std::int64_t days = (sys_days{*last} - sys_days{*start}).count();
  if (parts < 2 || days < static_cast<std::int64_t>(parts)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> spans;
  std::string after = from;
  for (std::size_t i = 1; i < parts; ++i) {
    const std::int64_t at = days * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(parts);
    std::string up_to = ledger::format_date(Date{sys_days{*start} + std::chrono::days{at}});
    spans.emplace_back(after, up_to);
    after = std::move(up_to);
  }
  spans.emplace_back(after, end);
  return spans;
}

// The earliest date text of the accounts' postings after `from` and on or before `end`; none
// when they have none there. Db.
Result<std::optional<std::string>> first_posting_text(db::LedgerDb& db, const std::vector<std::string>& ids,
                                                      const std::string& from, const std::string& end) {
  if (ids.empty()) return std::optional<std::string>();
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT MIN(date) FROM postings WHERE account_id IN (" +
                                               placeholders(ids.size()) + ") AND date > ? AND date <= ?"));
  int at = 1;
  for (const std::string& id : ids) st.bind(at++, id);
  st.bind(at++, from);
  st.bind(at, end);
  ASSIGN_OR_RETURN(bool has_row, st.step());
  if (!has_row || st.is_null(0)) return std::optional<std::string>();
  ASSIGN_OR_RETURN(std::string text, st.text(0));
  return std::optional<std::string>(std::move(text));
}

// Fills `memo` with every posting of the transactions that touch `ids`, dated after `from` and
// on or before `end`, the transactions in date order, in one read.
Result<void> fill_flow_memo(db::LedgerDb& db, const std::vector<std::string>& ids, const std::string& from,
                            const std::string& end, FlowMemo& memo) {
  memo = FlowMemo{};
  memo.from = from;
  memo.end = end;
  memo.accounts.insert(ids.begin(), ids.end());
  TRY(read_slots(db, memo));
  ASSIGN_OR_RETURN(SpanRows rows, read_span_rows(db, memo.slot_of, ids, other_accounts(memo, ids), from, end));
  memo.transactions = std::move(rows.transactions);
  const std::vector<std::uint32_t> place_of = order_by_date(memo, rows.postings, true);
  if (!memo.transactions.empty()) {
    ASSIGN_OR_RETURN(ActionRows actions, read_action_rows(db));
    TRY(set_actions(rows.by_id, place_of, memo.transactions, actions));
  }
  return Ok();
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

// The flows of the series of `accounts` (roles: theirs) from `rows`, in date order: of the
// transactions that touch the accounts, or of every one when `every` (the rows were read for
// these accounts). In `stretches` lists of about as many transactions (at least one), each but
// the first summed on a thread of its own.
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

// Each account's flows alone under the liquid rule from `rows`, in one pass over its
// transactions: per account of the series (`accounts` of them, all among the rows'), its
// transactions in date order with the sums they have for that account as a set of its own.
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

// The flows of a set of accounts under the liquid rule, and of each of its accounts alone.
struct SetFlows {
  std::vector<FlowList> whole;              // the set's, stretch after stretch
  std::vector<std::vector<FlowList>> each;  // per account of the set, in its order: its own, stretch after stretch
};

// The set's flows and each account's from one read on the caller's connection; with `side`'s
// connections the set's long lists are summed in as many stretches on threads, and each
// account's are found on one more. Db.
Result<SetFlows> read_flows_once(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                 const std::vector<std::string>& investment, const std::string& from,
                                 const std::string& end, const SideReaders& side) {
  std::vector<std::string> ids;
  for (const ledger::LedgerAccount& a : accounts) ids.push_back(a.id);
  FlowMemo memo;
  TRY(fill_flow_memo(db, ids, from, end, memo));
  const SlotRoles roles = slot_roles(memo, accounts, investment);
  SetFlows out;
  out.each.resize(accounts.size());
  {
    // Both only read the memo.
    std::jthread each([&] {
      std::vector<FlowList> lists = each_flows(memo, roles, accounts.size());
      for (std::size_t i = 0; i < accounts.size(); ++i) out.each[i].push_back(std::move(lists[i]));
    });
    constexpr std::size_t kLongList = 1024;  // a shorter one is summed before the threads would start
    const std::size_t stretches = side.open && memo.transactions.size() >= kLongList ? side.parts : 1;
    out.whole = set_flows(memo, accounts, roles, true, stretches);
  }  // the thread ends here
  return out;
}

// How many parts of the span each connection reads. Parts this small keep a part's table of ids
// and its rows within a share of the caches, and let the caller's connection, which reads the
// actions too, take fewer of them.
constexpr std::size_t kPartsPerReader = 4;

// The set's flows and each account's, read in parts of consecutive dates side by side on `side`'s
// connections (side_reads.h), each part summed where it was read. A transaction's postings all
// carry its date, so each transaction is read whole in one part; a part puts its rows in date
// order (the order one read finds them within a date), and dates order as their keys do, so the
// parts one after another are in the single read's order. Part 0, on the caller's connection,
// whose cache is warm, first reads the actions for every part (the others wait for them once
// their rows are in order), then runs `on_caller` there, so that what the caller reads besides the
// flows goes on beside the other parts. None when the set has no posting in the span, the span is
// too short to cut, or the parts did not read one state of the ledger: the caller then reads once
// (and `on_caller` may not have run). Errors of `on_caller`, then of the reads on the caller's
// connection.
Result<std::optional<SetFlows>> read_flows_in_parts(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                                    const std::vector<std::string>& investment,
                                                    const std::string& from, const std::string& end,
                                                    const SideReaders& side,
                                                    const std::function<Result<void>(db::LedgerDb&)>& on_caller) {
  const std::optional<SetFlows> none;
  std::vector<std::string> ids;
  for (const ledger::LedgerAccount& a : accounts) ids.push_back(a.id);
  // The parts are cut from the set's first posting on: the span may begin years before it.
  ASSIGN_OR_RETURN(std::optional<std::string> first, first_posting_text(db, ids, from, end));
  if (!first) return none;
  const std::optional<std::vector<std::pair<std::string, std::string>>> spans =
      cut_span(from, *first, end, side.parts * kPartsPerReader);
  if (!spans) return none;
  FlowMemo slots;
  TRY(read_slots(db, slots));
  const std::vector<std::string> others = other_accounts(slots, ids);
  const SlotRoles roles = slot_roles(slots, accounts, investment);

  const std::size_t n = spans->size();
  std::vector<FlowList> whole(n);              // per part
  std::vector<std::vector<FlowList>> each(n);  // per part, per account
  ActionRows actions;
  std::optional<CoreError> actions_failed;
  std::latch actions_read{1};  // counted down once, by part 0, whether the actions read or not
  ASSIGN_OR_RETURN(bool same, read_side_by_side(db, side, n, [&](db::LedgerDb& on, std::size_t i) -> Result<void> {
    if (i == 0) {
      Result<ActionRows> read = read_action_rows(on);
      if (read.ok()) {
        actions = std::move(*read);
      } else {
        actions_failed = read.error();
      }
      actions_read.count_down();
      TRY(on_caller(on));
      if (actions_failed) return *actions_failed;
    }
    ASSIGN_OR_RETURN(SpanRows rows, read_span_rows(on, slots.slot_of, ids, others, (*spans)[i].first, (*spans)[i].second));
    FlowMemo part;
    part.transactions = std::move(rows.transactions);
    const std::vector<std::uint32_t> place_of = order_by_date(part, rows.postings, false);
    rows.postings = {};
    actions_read.wait();
    if (actions_failed) return *actions_failed;
    TRY(set_actions(rows.by_id, place_of, part.transactions, actions));
    rows.by_id = TransactionSet{};
    whole[i] = std::move(set_flows(part, accounts, roles, true, 1).front());
    each[i] = each_flows(part, roles, accounts.size());
    return Ok();
  }));
  if (!same) return none;
  SetFlows out;
  out.whole = std::move(whole);
  out.each.resize(accounts.size());
  for (std::size_t a = 0; a < accounts.size(); ++a) {
    out.each[a].reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.each[a].push_back(std::move(each[i][a]));
  }
  return std::optional<SetFlows>(std::move(out));
}

// Whether `memo` (null: none) was read for the span and for a set that includes the accounts.
bool memo_holds(const FlowMemo* memo, const std::vector<ledger::LedgerAccount>& accounts, const std::string& from,
                const std::string& end) {
  return memo && memo->from == from && memo->end == end &&
         std::all_of(accounts.begin(), accounts.end(),
                     [&](const ledger::LedgerAccount& a) { return memo->accounts.count(a.id) != 0; });
}

// The transactions that touch the accounts after `from` and up to `end`, oldest first, with their
// sums under the liquid rule; from `memo` when it holds the span for a set that includes the
// accounts, else read (into `memo` when it is still empty, so that a later part of the set reads
// nothing).
Result<std::vector<FlowList>> read_liquid_flows(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                                const std::vector<std::string>& investment, const std::string& from,
                                                const std::string& end, FlowMemo* memo) {
  std::vector<std::string> ids;
  for (const ledger::LedgerAccount& a : accounts) ids.push_back(a.id);
  const bool held = memo_holds(memo, accounts, from, end);
  // A memo already read for other accounts or dates is kept for the calls it serves.
  FlowMemo local;
  FlowMemo& rows = held || (memo && memo->accounts.empty()) ? *memo : local;
  if (!held) TRY(fill_flow_memo(db, ids, from, end, rows));
  return set_flows(rows, accounts, slot_roles(rows, accounts, investment), false, 1);
}

// What a portfolio series walks besides its flows (steps 1 to 6): the accounts, the dates and
// their values, and the postings of the accounts in another currency.
struct SeriesBase {
  std::vector<ledger::LedgerAccount> accounts;
  std::vector<Date> dates;                                  // the day before the start, then the grid
  ValuesByDate values;                                      // per date, per account
  std::uint32_t home_minor = 0;                             // the home currency's minor units
  std::vector<std::size_t> foreign;                         // the accounts in another currency
  std::unordered_map<std::size_t, std::uint32_t> minor_at;  // their minor units, by position
  std::vector<ForeignPosting> foreign_postings;             // their postings after the first date, by date
  std::string first_text, end_text;                         // the first date and the end, as text
  bool from_given = false;                                  // the filter has a `from`: every period shows
};

// The accounts and dates of the filter's series (steps 1 to 3), without values; none when the
// series is empty (no accounts, no postings, or the end before the start).
Result<std::optional<SeriesBase>> series_frame(db::LedgerDb& db, const ReportFilter& filter, unsigned step, Date today) {
  const std::optional<SeriesBase> none;
  // 1. Accounts.
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> selected, filter_accounts(db, filter));
  const std::unordered_set<std::string> listed(filter.account_ids.begin(), filter.account_ids.end());
  std::vector<ledger::LedgerAccount> accounts;
  for (ledger::LedgerAccount& a : selected) {
    if (a.kind == ledger::AccountKind::Brokerage || a.kind == ledger::AccountKind::Retirement || listed.count(a.id) != 0) {
      accounts.push_back(std::move(a));
    }
  }
  if (accounts.empty()) return none;

  // 2. Start and end.
  ASSIGN_OR_RETURN(std::optional<Date> first, first_posting_date(db, accounts));
  if (!first) return none;
  const Date start = filter.from ? *filter.from : aligned_start(*first, step);
  const Date end = filter.to.value_or(today);
  if (end < start) return none;

  // 3. Dates: the day before the start, then the grid.
  std::vector<Date> dates;
  const Date before{sys_days{start} - days{1}};
  dates.push_back(before.ok() ? before : start);
  if (step != 0) {
    for (const Date& d : month_end_dates(start, end, step)) dates.push_back(d);
  } else {
    dates.push_back(end);
  }

  SeriesBase frame;
  frame.accounts = std::move(accounts);
  frame.dates = std::move(dates);
  frame.end_text = ledger::format_date(end);
  // Nothing on or before the first date counts in any period, so no posting before it is read.
  frame.first_text = ledger::format_date(frame.dates.front());
  frame.from_given = filter.from.has_value();
  return std::optional<SeriesBase>(std::move(frame));
}

// The values, currencies and foreign postings of a series' frame (steps 4 to 6), in place of any
// it had.
Result<void> value_frame(db::LedgerDb& db, SeriesBase& frame) {
  frame.minor_at.clear();
  frame.foreign_postings.clear();
  const std::vector<ledger::LedgerAccount>& accounts = frame.accounts;
  const std::string& first_text = frame.first_text;
  const std::string& end_text = frame.end_text;
  // 4. Values.
  ASSIGN_OR_RETURN(frame.values, account_values_with_sources(db, accounts, frame.dates));

  // 5. Currencies.
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(frame.home_minor, ledger::currency_minor_units(db, home));
  frame.foreign = foreign_account_positions(accounts, home);
  const std::vector<std::size_t>& foreign = frame.foreign;
  std::unordered_map<std::size_t, std::uint32_t>& minor_at = frame.minor_at;
  for (std::size_t p : foreign) {
    ASSIGN_OR_RETURN(minor_at[p], ledger::currency_minor_units(db, accounts[p].currency));
  }

  // 6. Postings of the foreign accounts.
  std::vector<ForeignPosting>& foreign_postings = frame.foreign_postings;
  if (!foreign.empty()) {
    const std::vector<std::string> ids = account_ids_at(foreign, accounts);
    std::unordered_map<std::string, std::size_t> position_of;
    for (std::size_t p : foreign) position_of.emplace(accounts[p].id, p);
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT date, account_id, amount, COALESCE(home_amount, amount) FROM postings "
                               "WHERE account_id IN (" + placeholders(ids.size()) + ") AND date > ? AND date <= ?"));
    int at = 1;
    for (const std::string& id : ids) st.bind(at++, id);
    st.bind(at++, first_text);
    st.bind(at, end_text);
    std::string account;  // the rows come by account: its id is taken when it changes
    std::size_t position = 0;
    bool started = false;
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ForeignPosting p;
      ASSIGN_OR_RETURN(p.date, st.text(0));
      if (!started || !internal::same_text(st, 1, account)) {
        ASSIGN_OR_RETURN(account, st.text(1));
        started = true;
        position = position_of.at(account);
      }
      p.position = position;
      ASSIGN_OR_RETURN(p.amount, st.integer(2));
      ASSIGN_OR_RETURN(p.home, st.integer(3));
      foreign_postings.push_back(std::move(p));
    }
    // A period sums its postings in any order, so sorting them here
    // spares the engine's sorter (by text, as it would).
    std::stable_sort(foreign_postings.begin(), foreign_postings.end(),
                     [](const ForeignPosting& a, const ForeignPosting& b) { return a.date < b.date; });
  }

  return Ok();
}

// The base of the filter's series; none when the series is empty (no accounts, no postings, or
// the end before the start).
Result<std::optional<SeriesBase>> series_base(db::LedgerDb& db, const ReportFilter& filter, unsigned step, Date today) {
  ASSIGN_OR_RETURN(std::optional<SeriesBase> base, series_frame(db, filter, step, today));
  if (base) TRY(value_frame(db, *base));
  return base;
}

// Steps 8 and 9 under the plain rule. A transaction's flow needs only the accounts' own postings
// and its investment categories: the per-account sums give the transactions, their dates (a
// posting carries its transaction's date) and inside sums, and one small query adds the
// investment categories.
Result<FlowList> read_plain_flows(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                  const std::vector<std::string>& investment, const std::string& first_text,
                                  const std::string& end_text) {
  struct PlainTransaction {
    std::string date;
    std::int64_t flow = 0;
    std::vector<std::pair<std::size_t, i128>> account_sums;  // (position, sum), in the order first read
  };
  std::vector<PlainTransaction> transactions;  // in the order first read
  TransactionSet by_id;                     // their ids, at the same places
  std::vector<i128> inside;
  {
    // The postings come one by one in index order and are summed here, which spares the engine
    // sorting them by transaction; the rows come by account.
    std::unordered_map<std::string, std::size_t> position_of;
    for (std::size_t i = 0; i < accounts.size(); ++i) position_of.emplace(accounts[i].id, i);
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT transaction_id, account_id, COALESCE(home_amount, amount), date "
                               "FROM postings WHERE account_id IN (" + placeholders(accounts.size()) +
                               ") AND date > ? AND date <= ?"));
    int at = 1;
    for (const ledger::LedgerAccount& a : accounts) st.bind(at++, a.id);
    st.bind(at++, first_text);
    st.bind(at, end_text);
    std::string account;
    std::size_t position = 0;
    bool started = false;
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      if (!started || !internal::same_text(st, 1, account)) {
        ASSIGN_OR_RETURN(account, st.text(1));
        started = true;
        position = position_of.at(account);
      }
      ASSIGN_OR_RETURN(std::int64_t amount, st.integer(2));
      const std::optional<std::string_view> txn = db::text_view(st, 0);
      std::optional<std::uint32_t> index = txn ? by_id.place_of(*txn) : std::nullopt;
      if (!index) {
        ASSIGN_OR_RETURN(std::string id, st.text(0));
        PlainTransaction t;
        ASSIGN_OR_RETURN(t.date, st.text(3));
        index = static_cast<std::uint32_t>(transactions.size());
        transactions.push_back(std::move(t));
        by_id.insert(id);
        inside.push_back(0);
      }
      std::vector<std::pair<std::size_t, i128>>& sums = transactions[*index].account_sums;
      auto same = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == position; });
      if (same == sums.end()) {
        sums.emplace_back(position, amount);
      } else {
        same->second += amount;
      }
      inside[*index] += amount;
    }
  }
  std::vector<i128> invested(transactions.size(), 0);
  {
    // The investment categories' postings of the accounts' transactions.
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT transaction_id, COALESCE(home_amount, amount) FROM postings "
                               "WHERE account_id IN " + in_list(investment.size()) + " AND date > ? AND date <= ?"));
    int at = 1;
    for (const std::string& id : investment) st.bind(at++, id);
    st.bind(at++, first_text);
    st.bind(at, end_text);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      const std::optional<std::string_view> txn = db::text_view(st, 0);
      if (!txn) TRY(st.text(0));  // an id that is not text fails as it reads
      ASSIGN_OR_RETURN(std::int64_t amount, st.integer(1));
      if (const std::optional<std::uint32_t> found = by_id.place_of(*txn)) invested[*found] += amount;
    }
  }
  for (std::size_t i = 0; i < transactions.size(); ++i) {
    TransactionSums sums;
    sums.inside = saturate(inside[i]);
    sums.investment = saturate(invested[i]);
    transactions[i].flow = transaction_flow(FlowRule::Plain, FlowAction::Plain, sums);
    order_account_sums(transactions[i].account_sums, accounts);
  }
  // By date, keeping the order read within a date; the transactions are moved once, after the
  // order of their places is found.
  std::vector<std::size_t> order(transactions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return transactions[a].date < transactions[b].date; });
  FlowList out;
  out.transactions.reserve(transactions.size());
  for (std::size_t i : order) {
    const PlainTransaction& t = transactions[i];
    FlowTransaction f;
    f.flow = t.flow;
    f.date = date_key(t.date);
    f.first_sum = static_cast<std::uint32_t>(out.sums.size());
    f.sum_count = static_cast<std::uint32_t>(t.account_sums.size());
    out.sums.insert(out.sums.end(), t.account_sums.begin(), t.account_sums.end());
    out.transactions.push_back(f);
  }
  return out;
}

// Step 11: the periods of `base` with its flow transactions, the lists one after another in date
// order.
std::vector<PortfolioPeriod> walk_periods(const SeriesBase& base, std::span<const FlowList> lists) {
  const std::vector<ledger::LedgerAccount>& accounts = base.accounts;
  const std::vector<Date>& dates = base.dates;
  const std::vector<std::vector<AccountValuation>>& values = base.values.by_date;
  const std::vector<ForeignPosting>& foreign_postings = base.foreign_postings;
  const std::string& first_text = base.first_text;
  const std::uint32_t home_minor = base.home_minor;
  std::vector<PortfolioPeriod> out;
  // The transaction at (list, next_txn), past the ends of lists; null after the last.
  std::size_t list = 0, next_txn = 0;
  auto at = [&]() -> const FlowTransaction* {
    while (list < lists.size() && next_txn == lists[list].transactions.size()) {
      ++list;
      next_txn = 0;
    }
    return list < lists.size() ? &lists[list].transactions[next_txn] : nullptr;
  };
  std::size_t next_foreign = 0;
  const std::int32_t first_key = date_key(first_text);
  for (const FlowTransaction* t = at(); t && t->date <= first_key; t = at()) ++next_txn;
  while (next_foreign < foreign_postings.size() && foreign_postings[next_foreign].date <= first_text) ++next_foreign;

  for (std::size_t k = 1; k < dates.size(); ++k) {
    const Date a_day = dates[k - 1], b_day = dates[k];
    const std::string b_text = ledger::format_date(b_day);
    const std::int32_t b_key = date_key(b_text);
    // Weights run over the days from the period's first day to its last: money moved on the
    // first day was at work the whole period, money moved on the last day not at all.
    const std::int64_t span = std::max<std::int64_t>(1, days_between(a_day, b_day) - 1);
    const std::int64_t b_number = sys_days{b_day}.time_since_epoch().count();
    i128 flows = 0, weighted = 0, currency_gain = 0;
    std::vector<i128> shares(accounts.size(), 0);

    for (const FlowTransaction* at_txn = at(); at_txn && at_txn->date <= b_key; ++next_txn, at_txn = at()) {
      const FlowTransaction& t = *at_txn;
      const std::int64_t f = t.flow;
      flows += f;
      if (t.sum_count != 0) {
        const std::span<const std::pair<std::size_t, i128>> account_sums(lists[list].sums.data() + t.first_sum, t.sum_count);
        i128 total = 0;
        std::size_t largest = account_sums.front().first;
        i128 largest_size = -1;
        for (const auto& [position, wide_sum] : account_sums) {
          const i128 sum = saturate(wide_sum);
          shares[position] += sum;
          total += sum;
          const i128 size = invest::internal::abs128(sum);
          if (size >= largest_size) {
            largest_size = size;
            largest = position;
          }
        }
        shares[largest] += f - total;
      } else if (t.sole != kNoPosition) {
        shares[t.sole] += f;
      } else if (accounts.size() == 1) {
        shares[0] += f;  // the one account takes the whole flow, as its sum and the rest would give
      }
      std::int64_t w = 0;
      // An even key is a date that reads: twice its day number.
      if (t.date % 2 == 0) w = std::clamp<std::int64_t>(b_number - t.date / 2, 0, span);
      weighted += static_cast<i128>(f) * w / span;
    }

    for (; next_foreign < foreign_postings.size() && foreign_postings[next_foreign].date <= b_text; ++next_foreign) {
      const ForeignPosting& p = foreign_postings[next_foreign];
      const std::optional<std::int64_t> rate = values[k][p.position].rate_e9;
      if (rate) currency_gain += static_cast<i128>(at_rate(p.amount, base.minor_at.at(p.position), home_minor, *rate)) - p.home;
    }
    for (std::size_t p : base.foreign) {
      const std::optional<std::int64_t> rate = values[k][p].rate_e9;
      if (!rate) continue;
      currency_gain +=
          static_cast<i128>(at_rate(values[k - 1][p].value, base.minor_at.at(p), home_minor, *rate)) - values[k - 1][p].home_value;
    }

    i128 start_value = 0, end_value = 0;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      start_value += values[k - 1][i].home_value;
      end_value += values[k][i].home_value;
    }
    if (out.empty() && !base.from_given && start_value == 0 && end_value == 0 && flows == 0) continue;

    PortfolioPeriod period;
    period.from = Date{sys_days{a_day} + days{1}};
    period.date = b_day;
    period.start_value = saturate(start_value);
    period.end_value = saturate(end_value);
    period.flows = saturate(flows);
    const i128 gain = end_value - start_value - flows;
    period.gain = saturate(gain);
    period.currency_gain = saturate(currency_gain);
    const i128 base = start_value + weighted;
    if (base >= 1) period.return_bps = saturate(gain * 10000 / base);
    std::vector<std::int64_t> share_values(accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) share_values[i] = saturate(shares[i]);
    period.by_account = period_account_values(accounts, values, k, share_values);
    out.push_back(std::move(period));
  }
  return out;
}

// The base of account `i` of `base` alone, with the set's dates and values.
SeriesBase part_of(const SeriesBase& base, std::size_t i) {
  SeriesBase part;
  part.accounts = {base.accounts[i]};
  part.dates = base.dates;
  part.values.by_date.reserve(base.values.by_date.size());
  for (const std::vector<AccountValuation>& list : base.values.by_date) part.values.by_date.push_back({list[i]});
  part.values.trade_priced = {base.values.trade_priced[i]};
  part.home_minor = base.home_minor;
  if (std::find(base.foreign.begin(), base.foreign.end(), i) != base.foreign.end()) {
    part.foreign = {0};
    part.minor_at.emplace(0, base.minor_at.at(i));
    for (const ForeignPosting& p : base.foreign_postings) {
      if (p.position == i) part.foreign_postings.push_back(ForeignPosting{p.date, 0, p.amount, p.home});
    }
  }
  part.first_text = base.first_text;
  part.end_text = base.end_text;
  part.from_given = base.from_given;
  return part;
}

// Per account, whether it has any posting; Date for an account whose first posting date does
// not read (as its own series would fail). Db.
Result<std::vector<char>> accounts_with_postings(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts) {
  std::vector<char> out(accounts.size(), 0);
  if (accounts.empty()) return out;
  std::unordered_map<std::string, std::size_t> position_of;
  for (std::size_t i = accounts.size(); i-- > 0;) position_of[accounts[i].id] = i;
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT a.id, (SELECT MIN(date) FROM postings WHERE account_id = a.id) FROM accounts a "
                             "WHERE a.id IN (" + placeholders(accounts.size()) + ")"));
  for (std::size_t i = 0; i < accounts.size(); ++i) st.bind(static_cast<int>(i + 1), accounts[i].id);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string id, st.text(0));
    ASSIGN_OR_RETURN(std::optional<std::string> first, st.opt_text(1));
    if (!first) continue;
    TRY(ledger::parse_date(*first));
    for (std::size_t i = position_of.at(id); i < accounts.size(); ++i) {
      if (accounts[i].id == id) out[i] = 1;
    }
  }
  return out;
}

}  // namespace

// ---- the date grid ----

std::vector<Date> month_end_dates(Date start, Date end, unsigned step) {
  std::vector<Date> out;
  year_month ym = start.year() / start.month();
  if (step >= 2 && 12 % step == 0) {
    for (;; ym += months{1}) {
      const Date l = last_day_of(ym);
      if (!l.ok() || l > end) break;
      if (static_cast<unsigned>(ym.month()) % step == 0) out.push_back(l);
    }
  } else {
    // A step beyond the calendar's whole span (about 786,000 months) leaves the range at the
    // first stride just as the largest u32 does; capping it keeps the stride a positive int.
    constexpr unsigned kBeyondCalendar = 1'000'000;
    const unsigned s = step == 0 ? 1 : std::min(step, kBeyondCalendar);
    for (;; ym += months{static_cast<int>(s)}) {
      const Date l = last_day_of(ym);
      if (!l.ok() || l > end) break;
      out.push_back(l);
    }
  }
  if (out.empty() || out.back() != end) out.push_back(end);
  return out;
}

Result<std::optional<Date>> first_posting_date(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts) {
  if (accounts.empty()) return std::optional<Date>();
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT MIN(date) FROM postings WHERE account_id IN (" + placeholders(accounts.size()) + ")"));
  for (std::size_t i = 0; i < accounts.size(); ++i) st.bind(static_cast<int>(i + 1), accounts[i].id);
  ASSIGN_OR_RETURN(bool has_row, st.step());
  if (!has_row || st.is_null(0)) return std::optional<Date>();
  ASSIGN_OR_RETURN(std::string text, st.text(0));
  ASSIGN_OR_RETURN(Date first, ledger::parse_date(text));
  return std::optional<Date>(first);
}

// ---- net worth ----

Result<std::vector<NetWorthPoint>> net_worth_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                    Date today) {
  std::vector<NetWorthPoint> out;
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, filter_accounts(db, filter));
  if (accounts.empty()) return out;
  ASSIGN_OR_RETURN(std::optional<Date> first, first_posting_date(db, accounts));
  if (!first) return out;
  const Date aligned = aligned_start(*first, step);
  const Date end = filter.to.value_or(today);
  const Date start = filter.from && *filter.from >= aligned ? *filter.from : aligned;
  const std::vector<Date> grid = month_end_dates(start, end, step);
  ASSIGN_OR_RETURN(auto values, account_values_by_date(db, accounts, grid));
  for (std::size_t d = 0; d < grid.size(); ++d) {
    const std::vector<AccountValuation>& list = values[d];
    if (!filter.from && out.empty() &&
        std::all_of(list.begin(), list.end(), [](const AccountValuation& v) { return v.home_value == 0; })) {
      continue;
    }
    NetWorthPoint point;
    point.date = grid[d];
    i128 assets = 0, liabilities = 0;
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      const std::int64_t v = list[i].home_value;
      if (v > 0) assets += v;
      if (v < 0) liabilities -= static_cast<i128>(v);
      point.by_account.push_back(AccountValue{accounts[i].id, accounts[i].name, v, std::nullopt});
    }
    point.assets = saturate(assets);
    point.liabilities = saturate(liabilities);
    point.net = saturate(assets - liabilities);
    out.push_back(std::move(point));
  }
  return out;
}

Result<std::vector<NetWorthPoint>> net_worth_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step) {
  return net_worth_series(db, filter, step, ledger::today_local());
}

// ---- portfolio series ----

Result<PortfolioParts> portfolio_series_with_parts(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                   Date today, const SideReaders& side) {
  PortfolioParts out;
  ASSIGN_OR_RETURN(std::optional<SeriesBase> base, series_frame(db, filter, step, today));
  if (!base) return out;
  if (!filter.from) TRY(value_frame(db, *base));
  ASSIGN_OR_RETURN(std::vector<std::string> investment, investment_category_ids(db));
  if (!filter.from) {
    // Each account is a series of its own from its first posting; all take their flows from the
    // set's one read.
    FlowMemo memo;
    {
      ASSIGN_OR_RETURN(std::vector<FlowList> whole,
                       read_liquid_flows(db, base->accounts, investment, base->first_text, base->end_text, &memo));
      out.whole = walk_periods(*base, whole);
    }
    for (const ledger::LedgerAccount& a : base->accounts) {
      ReportFilter one = filter;
      one.account_ids = {a.id};
      ASSIGN_OR_RETURN(std::vector<PortfolioPeriod> periods,
                       portfolio_series(db, one, step, FlowRule::Liquid, today, &memo));
      if (!periods.empty()) out.parts.emplace_back(a.id, std::move(periods));
    }
    return out;
  }
  // The values are read beside the parts of the flows when there are parts, else first.
  std::optional<SetFlows> flows;
  if (side.open) {
    ASSIGN_OR_RETURN(flows, read_flows_in_parts(db, base->accounts, investment, base->first_text, base->end_text, side,
                                                [&](db::LedgerDb& on) { return value_frame(on, *base); }));
  }
  if (!flows) {
    TRY(value_frame(db, *base));
    ASSIGN_OR_RETURN(flows, read_flows_once(db, base->accounts, investment, base->first_text, base->end_text, side));
  }
  out.whole = walk_periods(*base, flows->whole);
  ASSIGN_OR_RETURN(std::vector<char> has_postings, accounts_with_postings(db, base->accounts));
  // The set's flows are a million rows or so: a caller that reads side by side has them let go
  // on a thread of their own while the accounts are walked (joined at the end).
  std::optional<std::jthread> let_go;
  if (side.open) let_go.emplace([whole = std::move(flows->whole)] {});
  flows->whole = {};
  std::vector<std::size_t> shown;  // the accounts with postings, in order
  std::vector<SeriesBase> bases;   // theirs
  for (std::size_t i = 0; i < base->accounts.size(); ++i) {
    if (!has_postings[i]) continue;
    SeriesBase part = part_of(*base, i);
    if (part.values.trade_priced[0]) {
      ASSIGN_OR_RETURN(part.values, account_values_with_sources(db, part.accounts, part.dates));
    }
    bases.push_back(std::move(part));
    shown.push_back(i);
  }
  // Each account's walk is its own: a caller that reads side by side has them walked so too.
  std::vector<std::vector<PortfolioPeriod>> walked(bases.size());
  std::atomic<std::size_t> next{0};
  auto walk_the_next = [&] {
    // Each slot is written by the one thread that took its index.
    for (std::size_t k = next++; k < bases.size(); k = next++) {
      walked[k] = walk_periods(bases[k], flows->each[shown[k]]);
      flows->each[shown[k]] = {};
    }
  };
  {
    const std::size_t threads = side.open ? std::min(bases.size(), std::max<std::size_t>(side.parts, 1)) : 1;
    std::vector<std::jthread> walkers;
    for (std::size_t t = 1; t < threads; ++t) walkers.emplace_back(walk_the_next);
    walk_the_next();
  }  // the walkers end here
  for (std::size_t k = 0; k < bases.size(); ++k) {
    if (!walked[k].empty()) out.parts.emplace_back(base->accounts[shown[k]].id, std::move(walked[k]));
  }
  return out;
}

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

std::vector<std::size_t> foreign_account_positions(const std::vector<ledger::LedgerAccount>& accounts,
                                                   const std::string& home) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (accounts[i].currency != home) out.push_back(i);
  }
  return out;
}

std::vector<std::string> account_ids_at(const std::vector<std::size_t>& positions,
                                        const std::vector<ledger::LedgerAccount>& accounts) {
  std::vector<std::string> out;
  out.reserve(positions.size());
  for (std::size_t p : positions) out.push_back(accounts[p].id);
  return out;
}

std::vector<AccountValue> period_account_values(const std::vector<ledger::LedgerAccount>& accounts,
                                                const std::vector<std::vector<AccountValuation>>& values,
                                                std::size_t k, const std::vector<std::int64_t>& shares) {
  assert(k >= 1 && k < values.size() && shares.size() == accounts.size());
  std::vector<AccountValue> out;
  out.reserve(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const std::int64_t end = values[k][i].home_value;
    const std::int64_t start = values[k - 1][i].home_value;
    out.push_back(AccountValue{accounts[i].id, accounts[i].name, end,
                               saturate(static_cast<i128>(end) - start - shares[i])});
  }
  return out;
}

Result<std::vector<PortfolioPeriod>> portfolio_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                      FlowRule rule, Date today) {
  return portfolio_series(db, filter, step, rule, today, nullptr);
}

Result<std::vector<PortfolioPeriod>> portfolio_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                      FlowRule rule, Date today, FlowMemo* memo) {
  ASSIGN_OR_RETURN(std::optional<SeriesBase> base, series_base(db, filter, step, today));
  if (!base) return std::vector<PortfolioPeriod>();
  // 7. Investment categories; 8, 9, 10. the transactions with their sums, their sums per
  // account and their flows. The liquid rule reads every posting of each transaction.
  ASSIGN_OR_RETURN(std::vector<std::string> investment, investment_category_ids(db));
  std::vector<FlowList> lists;
  if (rule == FlowRule::Liquid) {
    ASSIGN_OR_RETURN(lists, read_liquid_flows(db, base->accounts, investment, base->first_text, base->end_text, memo));
  } else {
    ASSIGN_OR_RETURN(FlowList plain, read_plain_flows(db, base->accounts, investment, base->first_text, base->end_text));
    lists.push_back(std::move(plain));
  }
  return walk_periods(*base, lists);
}

Result<std::vector<PortfolioPeriod>> portfolio_series(db::LedgerDb& db, const ReportFilter& filter, unsigned step,
                                                      FlowRule rule) {
  return portfolio_series(db, filter, step, rule, ledger::today_local());
}

}  // namespace tessary::reports
