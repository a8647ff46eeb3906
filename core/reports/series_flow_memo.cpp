// How a portfolio series reads its flow transactions: the flow memo of a span's postings, read
// once or in parts side by side, the liquid rule's flows taken from it (or from a memo a caller
// keeps), and the plain rule's read of the accounts' own postings.
#include <algorithm>
#include <latch>
#include <numeric>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/reports/common.h"
#include "core/reports/series_internal.h"
#include "core/reports/valuation_memo.h"

namespace tessary::reports::internal {

namespace {

using invest::internal::saturate;
using namespace std::chrono;

std::string in_list(std::size_t n) { return "(" + (n == 0 ? std::string("''") : placeholders(n)) + ")"; }

// Runs `sql`, whose parameters are `ids` and then the span (after `from`, up to `end`), and hands
// each row to `on_row`. Db, and the first error of `on_row`.
template <typename OnRow>
Result<void> each_span_row(db::LedgerDb& db, const std::string& sql, const std::vector<std::string>& ids,
                           const std::string& from, const std::string& end, OnRow&& on_row) {
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  int at = 1;
  for (const std::string& id : ids) st.bind(at++, id);
  st.bind(at++, from);
  st.bind(at, end);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) return Ok();
    TRY(on_row(st));
  }
}

// The place in `by_id` of the transaction the row's column 0 names; none when it is not there.
// Db: an id that is not text fails as it reads.
Result<std::optional<std::uint32_t>> place_of_row(const db::Statement& st, const TransactionSet& by_id) {
  const std::optional<std::string_view> txn = db::text_view(st, 0);
  if (!txn) {
    TRY(st.text(0));
    return std::optional<std::uint32_t>();
  }
  return by_id.place_of(*txn);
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
  memo.transactions_of_slot.assign(memo.slot_kind.size(), {});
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

// The accounts of the ledger, each at a slot: `memo.slot_of` and `memo.slot_kind`. Db.
Result<void> read_slots(db::LedgerDb& db, FlowMemo& memo) {
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT id, kind FROM accounts"));
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    ASSIGN_OR_RETURN(std::string id, st.text(0));
    ASSIGN_OR_RETURN(std::string kind, st.text(1));
    memo.slot_of.emplace(std::move(id), static_cast<std::uint32_t>(memo.slot_kind.size()));
    memo.slot_kind.push_back(ledger::kind_or_asset(kind));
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

// How many parts of the span each connection reads. Parts this small keep a part's table of ids
// and its rows within a share of the caches, and let the caller's connection, which reads the
// actions too, take fewer of them.
constexpr std::size_t kPartsPerReader = 4;

// Whether `memo` (null: none) was read for the span and for a set that includes the accounts.
bool memo_holds(const FlowMemo* memo, const std::vector<ledger::LedgerAccount>& accounts, const std::string& from,
                const std::string& end) {
  return memo && memo->from == from && memo->end == end &&
         std::all_of(accounts.begin(), accounts.end(),
                     [&](const ledger::LedgerAccount& a) { return memo->accounts.count(a.id) != 0; });
}

}  // namespace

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
  std::vector<InvestmentTouch> touches;  // what each touches among the accounts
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
        touches.emplace_back();
      }
      std::vector<std::pair<std::size_t, i128>>& sums = transactions[*index].account_sums;
      auto same = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == position; });
      if (same == sums.end()) {
        sums.emplace_back(position, amount);
      } else {
        same->second += amount;
      }
      inside[*index] += amount;
      InvestmentTouch& touch = touches[*index];
      touch.investment_account = touch.investment_account || is_investment_account_kind(accounts[position].kind);
      touch.debt = touch.debt || is_debt_kind(accounts[position].kind);
    }
  }
  // The investment categories' postings of the accounts' transactions, with their categories'
  // kinds: which of them are the accounts' own return waits for what else each transaction
  // touches.
  struct InvestmentPosting {
    std::uint32_t transaction = 0;  // its place among `transactions`
    std::int64_t amount = 0;
    ledger::AccountKind category = ledger::AccountKind::Expense;
  };
  std::vector<InvestmentPosting> investment_postings;
  TRY(each_span_row(db,
                    "SELECT p.transaction_id, COALESCE(p.home_amount, p.amount), c.kind "
                    "FROM postings p JOIN accounts c ON c.id = p.account_id WHERE p.account_id IN " +
                        in_list(investment.size()) + " AND p.date > ? AND p.date <= ?",
                    investment, first_text, end_text, [&](const db::Statement& st) -> Result<void> {
                      ASSIGN_OR_RETURN(std::optional<std::uint32_t> found, place_of_row(st, by_id));
                      if (!found) return Ok();
                      ASSIGN_OR_RETURN(std::int64_t amount, st.integer(1));
                      ASSIGN_OR_RETURN(std::string kind, st.text(2));
                      investment_postings.push_back(InvestmentPosting{*found, amount, ledger::kind_or_asset(kind)});
                      return Ok();
                    }));
  // A debt outside the accounts decides too (interest on a mortgage paid from the accounts): the
  // debts' postings of the span name the transactions that touch one, in one pass over the
  // (account, date) index that covers them, read only when some investment posting waits on it.
  const bool debt_unknown = std::any_of(investment_postings.begin(), investment_postings.end(),
                                        [&](const InvestmentPosting& p) { return !touches[p.transaction].debt; });
  std::vector<std::string> debts;
  if (debt_unknown) {
    FlowMemo slots;
    TRY(read_slots(db, slots));
    for (const auto& [id, slot] : slots.slot_of) {
      if (is_debt_kind(slots.slot_kind[slot])) debts.push_back(id);
    }
  }
  if (!debts.empty()) {
    TRY(each_span_row(db,
                      "SELECT transaction_id FROM postings WHERE account_id IN " + in_list(debts.size()) +
                          " AND date > ? AND date <= ?",
                      debts, first_text, end_text, [&](const db::Statement& st) -> Result<void> {
                        ASSIGN_OR_RETURN(std::optional<std::uint32_t> found, place_of_row(st, by_id));
                        if (found) touches[*found].debt = true;
                        return Ok();
                      }));
  }
  std::vector<i128> invested(transactions.size(), 0);
  for (const InvestmentPosting& p : investment_postings) {
    if (investment_posting_is_return(p.category, touches[p.transaction])) invested[p.transaction] += p.amount;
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

}  // namespace tessary::reports::internal
