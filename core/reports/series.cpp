// Net worth and the portfolio series (reports/series.h): the date grid, the frame of a series
// (its accounts, dates, values and foreign postings) and the walk of its periods. The flows it
// walks are read and summed in series_flow_memo.cpp and series_flow_rule.cpp.
#include "core/reports/series.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/invest/wide.h"
#include "core/reports/common.h"
#include "core/reports/rows.h"
#include "core/reports/series_internal.h"
#include "core/reports/valuation_memo.h"

namespace tessary::reports {

namespace {

using invest::internal::i128;
using invest::internal::saturate;
using internal::FlowList;
using internal::FlowTransaction;
using internal::kNoPosition;
using internal::read_flows_in_parts;
using internal::read_flows_once;
using internal::read_liquid_flows;
using internal::read_plain_flows;
using internal::SetFlows;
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

std::int64_t days_between(Date a, Date b) { return (sys_days{b} - sys_days{a}).count(); }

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
