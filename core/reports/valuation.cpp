// Accounts valued over time (reports/valuation.h).
//
// Design notes:
//   1. Cash and shares are read apart. Cash only ever adds up, so it comes summed: per account
//      through the first date, then per account and day. The share postings after the first date
//      come one by one in date, creation and posting order, because the last known price and the
//      futures fills depend on that order; through the first date only each holding's sums and
//      each security's last trade price count, so those come from the holdings' running sums by
//      day (a futures position with fills by then, whose value needs them all, reads every
//      posting). What a series reads one by one so grows with the postings it spans, not with the
//      history.
//   2. Split events come from a first pass over the share postings, before any date is valued:
//      a fetched quote restates a holding by every split after the date.
//   2a. A split is also one event of its security, which each account holding it books, often
//      on its own day: the last trade price is restated by it once, at its first booking. A trade
//      after that is taken to be at the price in the new shares. A booking is the same split as
//      an earlier one when it names the same security, in another account that has not booked
//      it, with the same ratio, within kSameSplitDays of its latest booking so far (same_split):
//      each booking lies within the window of another, so bookings spread over more than the
//      window in all still make one split. A series whose first date falls between two bookings
//      of one split walks every trade, so that the walk sees the first booking.
//   3. The stored prices of a security are read once, from its last one on or before the first
//      date up to the last date, and walked with a cursor as the dates advance; they pass the same
//      "counting source" test as every price read of the price store.
//   4. Rates are looked up once per currency and date.
//   5. The connection keeps what repeats from call to call (reports/valuation_memo.h): each
//      holding's running sums by day, the trades' transactions, each account's share postings
//      and its days of cash after the first date. A series near today, asked for on every Home
//      view, then reads only what changed since the last call, and so does a 25-year one.
#include "core/reports/valuation.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <memory>
#include <unordered_map>

#include "core/invest/lots.h"
#include "core/invest/scale.h"
#include "core/invest/securities.h"
#include "core/invest/wide.h"
#include "core/ledger/balances.h"
#include "core/prices/symbols.h"
#include "core/rates/exchange.h"
#include "core/reports/common.h"
#include "core/reports/filter.h"
#include "core/reports/rows.h"
#include "core/reports/valuation_memo.h"

namespace tessary::reports {

namespace {

using invest::internal::i128;
using invest::internal::saturate;

// A fetched quote's source begins with this tag.
constexpr std::string_view kFetchedTag = "yahoo";

// Leaves out quotes fetched under a ticker the security no longer uses (as the price store does).
constexpr std::string_view kCountingSource =
    "(p.source IS NULL OR p.source NOT LIKE 'yahoo:%' OR lower(substr(p.source, 7)) = "
    "lower(trim(COALESCE(NULLIF(trim(s.price_symbol), ''), s.symbol, ''))))";

// A share posting after the boundary, as the connection keeps it.
struct ShareRow {
  std::size_t account = 0;                     // index into the distinct account ids
  const internal::SharePosting* p = nullptr;   // held by the kept postings for the whole call
};

struct StoredPrice {
  std::string date;
  std::int64_t price_e6 = 0;
  bool fetched = false;  // source begins "yahoo"
};

// Each booking of one split in several accounts lies at most this many days after another
// booking of it: a broker may book it on the ex-date or on the day the shares are paid, a few
// days apart, and no security splits twice by the same ratio within a week.
constexpr int kSameSplitDays = 7;

// Two bookings' ratios (shares after for one before) are one ratio within this part of it: each
// booking's new shares are rounded, to a millionth of a share when read from a file, so the ratio
// read back from a small holding strays a little.
constexpr double kSameRatio = 1e-4;

// A split of a security, as the walk has met it.
struct SplitEvent {
  std::string last_day;               // the date of its latest booking so far, as stored
  double ratio = 0;                   // shares after for one before
  std::vector<std::size_t> accounts;  // the accounts (indexes into the distinct ids) that booked it
};

struct SecurityFacts {
  std::optional<double> futures_multiplier;   // futures only
  std::optional<Date> option_expiry;          // options only
  std::int64_t option_multiplier = 1;         // contract size of an option
  std::optional<invest::PriceScale> scale;    // only when not 1/1
  std::optional<std::int64_t> last_price;     // last known trade price, in the shares after
                                              //   every split since
  std::vector<SplitEvent> splits;             // the splits met by the walk, oldest first
  std::vector<StoredPrice> prices;            // counting prices up to the last date, oldest first
  std::size_t next_price = 0;                 // prices before this index are on or before the date
  bool prices_read = false;
};

struct Position {
  i128 quantity = 0;
  std::vector<std::pair<std::string, double>> splits;          // (date, factor)
  std::vector<std::pair<std::int64_t, std::int64_t>> fills;    // futures: (quantity, price or 0)
};

// Whether `day` is within kSameSplitDays after `earlier` (both stored date texts); false when
// either does not read as a date.
bool within_split_window(const std::string& earlier, const std::string& day) {
  const Result<Date> a = ledger::parse_date(earlier);
  const Result<Date> b = ledger::parse_date(day);
  if (!a.ok() || !b.ok()) return false;
  const auto apart = std::chrono::sys_days{*b} - std::chrono::sys_days{*a};
  return apart.count() >= 0 && apart.count() <= kSameSplitDays;
}

// The split of `facts` that a booking in `account` on `day` of `ratio` books again, or null when
// it is a split of its own (design note 2a).
SplitEvent* same_split(SecurityFacts& facts, std::size_t account, const std::string& day, double ratio) {
  for (SplitEvent& e : facts.splits) {
    if (std::find(e.accounts.begin(), e.accounts.end(), account) != e.accounts.end()) continue;
    if (std::abs(e.ratio - ratio) > kSameRatio * std::max(std::abs(e.ratio), std::abs(ratio))) continue;
    if (within_split_window(e.last_day, day)) return &e;
  }
  return nullptr;
}

std::int64_t multiply_saturating(std::int64_t a, std::int64_t b) { return saturate(static_cast<i128>(a) * b); }

// The quantity as the price applies to it: through the price multiplier, then the contract size.
std::int64_t priced_quantity(std::int64_t quantity, const SecurityFacts& facts) {
  if (facts.scale) quantity = invest::scale_quantity(quantity, facts.scale->numerator, facts.scale->denominator);
  if (facts.option_expiry) quantity = multiply_saturating(quantity, facts.option_multiplier);
  return quantity;
}

// |amount| x 10^14 / (|quantity| x 10^minor), truncated; none for a zero quantity.
std::optional<std::int64_t> unit_price(std::int64_t amount, std::int64_t quantity_e8, std::uint32_t minor) {
  if (quantity_e8 == 0) return std::nullopt;
  const i128 num = invest::internal::abs128(amount) * invest::internal::pow10(14);
  const i128 den = invest::internal::abs128(quantity_e8) * invest::internal::pow10(std::min<std::uint32_t>(minor, 18));
  return saturate(num / den);
}

Result<SecurityFacts> read_facts(db::LedgerDb& db, const std::string& id) {
  SecurityFacts facts;
  ASSIGN_OR_RETURN(
      auto name_symbol,
      db.query_one(
          "SELECT name, symbol FROM securities WHERE id = ?1",
          [](const db::Statement& r) -> Result<std::pair<std::string, std::optional<std::string>>> {
            ASSIGN_OR_RETURN(std::optional<std::string> name, r.opt_text(0));
            ASSIGN_OR_RETURN(std::optional<std::string> symbol, r.opt_text(1));
            return std::make_pair(name.value_or(""), std::move(symbol));
          },
          id));
  const auto& [name, symbol] = name_symbol;
  const std::string code = symbol && !ledger::trim_text(*symbol).empty() ? *symbol : name;
  if (prices::futures_root(code)) facts.futures_multiplier = prices::futures_point_value(code);
  ASSIGN_OR_RETURN(invest::Security security, invest::load_security(db, id));
  std::optional<prices::OptionContract> option = prices::parse_option_contract(code);
  if (!option) option = prices::parse_option_contract(name);
  if (option) {
    facts.option_expiry = option->expiry;
    ASSIGN_OR_RETURN(facts.option_multiplier, invest::option_price_scale(db, security));
  }
  ASSIGN_OR_RETURN(invest::PriceScale scale, invest::price_scale(db, security));
  if (scale.denominator != 1) facts.scale = scale;
  return facts;
}

// The counting prices from the last one on or before `first_date` (an earlier one is never the
// price of a date valued) to `last_date`.
Result<void> read_prices(db::LedgerDb& db, const std::string& id, const std::string& first_date,
                         const std::string& last_date, SecurityFacts& facts) {
  static const std::string sql =
      "SELECT p.date, p.price_e6, p.source FROM prices p JOIN securities s ON s.id = p.security_id "
      "WHERE p.security_id = ?1 AND p.date <= ?2 AND " + std::string(kCountingSource) +
      " AND p.date >= COALESCE((SELECT p.date FROM prices p JOIN securities s ON s.id = p.security_id "
      "WHERE p.security_id = ?1 AND p.date <= ?3 AND " + std::string(kCountingSource) +
      " ORDER BY p.date DESC LIMIT 1), '') ORDER BY p.date";
  ASSIGN_OR_RETURN(db::Statement st, db.cached(sql));
  st.bind_all(id, last_date, first_date);
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    StoredPrice p;
    ASSIGN_OR_RETURN(p.date, st.text(0));
    TRY(ledger::parse_date(p.date));  // a stored date that does not read fails like a price read
    ASSIGN_OR_RETURN(p.price_e6, st.integer(1));
    ASSIGN_OR_RETURN(std::optional<std::string> source, st.opt_text(2));
    p.fetched = source && source->compare(0, kFetchedTag.size(), kFetchedTag) == 0;
    facts.prices.push_back(std::move(p));
  }
  facts.prices_read = true;
  return Ok();
}

// The stored price on or before `day` (text), advancing the security's cursor.
const StoredPrice* stored_price_on(SecurityFacts& facts, const std::string& day) {
  while (facts.next_price < facts.prices.size() && facts.prices[facts.next_price].date <= day) ++facts.next_price;
  return facts.next_price == 0 ? nullptr : &facts.prices[facts.next_price - 1];
}

std::string in_list(std::size_t n) { return "(" + placeholders(n) + ")"; }

// "(?1,?2,...,?n)", for a statement that names later marks by number before the list.
std::string numbered_in_list(std::size_t n) {
  std::string out = "(";
  for (std::size_t i = 1; i <= n; ++i) out += (i > 1 ? ",?" : "?") + std::to_string(i);
  return out + ")";
}

// Each account's cash through the first of `days` into `cash[account][0]`, and the later moves
// into the first day on or after them. An account's sum through the first day is its postings up
// to it when that day is nearer its oldest posting than its newest (by the calendar); else its
// total (kept in the connection's memo of posting sums) less what came after, as the postings
// after the day are then the fewer. Either way one grouped read covers all the accounts; the days
// after the first come from the cash days the connection keeps (reports/valuation_memo.h).
Result<void> read_cash(db::LedgerDb& db, const std::vector<std::string>& ids,
                       const std::unordered_map<std::string, std::size_t>& id_at, const std::vector<std::string>& days,
                       std::vector<std::vector<i128>>& cash) {
  const std::string& first = days.front();
  std::vector<std::string> summed_before, moving;
  std::vector<char> from_total(ids.size(), 0);
  {
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT a.id, (SELECT MIN(date) FROM postings WHERE account_id = a.id), "
                               "(SELECT MAX(date) FROM postings WHERE account_id = a.id) FROM accounts a WHERE a.id IN " +
                               in_list(ids.size())));
    for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::string id, st.text(0));
      ASSIGN_OR_RETURN(std::optional<std::string> oldest, st.opt_text(1));
      ASSIGN_OR_RETURN(std::optional<std::string> newest, st.opt_text(2));
      if (!oldest || !newest) continue;  // no postings
      const std::size_t at = id_at.at(id);
      if (*newest > first) moving.push_back(id);
      if (*oldest > first) continue;  // nothing through the first day
      bool before = *newest > first;
      if (before) {
        const Result<Date> old_day = ledger::parse_date(*oldest);
        const Result<Date> new_day = ledger::parse_date(*newest);
        const Result<Date> first_date = ledger::parse_date(first);
        if (old_day.ok() && new_day.ok() && first_date.ok()) {
          before = std::chrono::sys_days{*first_date} - std::chrono::sys_days{*old_day} <=
                   std::chrono::sys_days{*new_day} - std::chrono::sys_days{*first_date};
        }
      }
      if (before) {
        summed_before.push_back(id);
      } else {
        from_total[at] = 1;
      }
    }
  }
  if (!summed_before.empty()) {
    ASSIGN_OR_RETURN(db::Statement st,
                     db.cached("SELECT account_id, SUM(amount) FROM postings WHERE account_id IN " +
                               in_list(summed_before.size()) + " AND date <= ? GROUP BY account_id"));
    int at = 1;
    for (const std::string& id : summed_before) st.bind(at++, id);
    st.bind(at, first);
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::string account, st.text(0));
      ASSIGN_OR_RETURN(std::int64_t amount, st.integer(1));
      cash[id_at.at(account)][0] += amount;
    }
  }
  std::vector<i128> after(ids.size(), 0);
  ASSIGN_OR_RETURN(std::vector<std::shared_ptr<const internal::CashDays>> moves,
                   internal::cash_days_after(db, moving, first));
  for (std::size_t m = 0; m < moving.size(); ++m) {
    const std::size_t account_at = id_at.at(moving[m]);
    std::vector<i128>& slots = cash[account_at];
    std::size_t slot = 0;
    for (const internal::CashDay& day : moves[m]->days) {
      if (day.date <= first) continue;  // kept from a series that began earlier
      after[account_at] += day.sum;
      while (slot < days.size() && days[slot] < day.date) ++slot;
      if (slot < days.size()) slots[slot] += day.sum;
    }
  }
  for (std::size_t a = 0; a < ids.size(); ++a) {
    if (!from_total[a]) continue;
    ASSIGN_OR_RETURN(std::int64_t total, ledger::account_total(db, ids[a]));
    cash[a][0] += static_cast<i128>(total) - after[a];
  }
  return Ok();
}

// Whether a split booked in one of `ids` on or before `day` may be booked again in another of
// them after it, within kSameSplitDays: a walk that begins after `day` would take the second
// booking for a split of its own (design note 2a). Db.
Result<bool> split_straddles(db::LedgerDb& db, const std::vector<std::string>& ids, const std::string& day) {
  if (ids.size() < 2) return false;
  ASSIGN_OR_RETURN(Date d, ledger::parse_date(day));
  const std::string earliest = ledger::format_date(Date{std::chrono::sys_days{d} - std::chrono::days{kSameSplitDays}});
  const std::string latest = ledger::format_date(Date{std::chrono::sys_days{d} + std::chrono::days{kSameSplitDays}});
  const std::string marks = numbered_in_list(ids.size());
  const std::string after = "?" + std::to_string(ids.size() + 1);   // the earliest day, left out
  const std::string through = "?" + std::to_string(ids.size() + 2);
  const std::string until = "?" + std::to_string(ids.size() + 3);
  ASSIGN_OR_RETURN(
      db::Statement st,
      db.cached("SELECT 1 FROM postings a JOIN transactions ta ON ta.id = a.transaction_id "
                "JOIN postings b ON b.security_id = a.security_id AND b.account_id <> a.account_id "
                "JOIN transactions tb ON tb.id = b.transaction_id "
                "WHERE a.account_id IN " + marks + " AND a.date > " + after + " AND a.date <= " + through +
                " AND a.quantity_e8 IS NOT NULL AND ta.action = 'StkSplit' "
                "AND b.account_id IN " + marks + " AND b.date > " + through + " AND b.date <= " + until +
                " AND b.quantity_e8 IS NOT NULL AND tb.action = 'StkSplit' LIMIT 1"));
  for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
  st.bind(static_cast<int>(ids.size() + 1), earliest);
  st.bind(static_cast<int>(ids.size() + 2), day);
  st.bind(static_cast<int>(ids.size() + 3), latest);
  return st.step();
}

// One account's share postings of one security through a date.
struct HoldingThrough {
  std::size_t account = 0;                 // index into the distinct account ids
  std::string security;
  std::int64_t quantity = 0;               // shares moved through the date
  std::int64_t amount = 0;                 // their amounts
  std::int64_t moves = 0;                  // postings that move shares through the date
  std::optional<std::string> last_priced;  // the newest date through it of a move that may carry
                                           //   a trade price
  bool unpriced_after = false;             // a later day through the date moves shares without
                                           //   a trade price (a split may restate it)
};

// Every holding of the accounts with a posting naming its security (at any date), with its sums
// through `day`, from the share days (kept on the connection). Db ("integer overflow" for a sum
// beyond 64 bits).
Result<std::vector<HoldingThrough>> read_holdings_through(const std::vector<std::shared_ptr<const internal::AccountShares>>& held,
                                                          const std::string& day) {
  std::vector<HoldingThrough> out;
  for (std::size_t a = 0; a < held.size(); ++a) {
    for (const internal::HoldingDays& holding : *held[a]) {
      HoldingThrough h;
      h.account = a;
      h.security = holding.security;
      if (const internal::ShareDay* through = internal::share_day_through(holding, day)) {
        if (through->quantity != saturate(through->quantity) || through->amount != saturate(through->amount)) {
          return CoreError::db("integer overflow");
        }
        h.quantity = static_cast<std::int64_t>(through->quantity);
        h.amount = static_cast<std::int64_t>(through->amount);
        h.moves = through->moves;
        if (through->priced >= 0) h.last_priced = holding.days[static_cast<std::size_t>(through->priced)].date;
        h.unpriced_after = through->priced >= 0 && through - holding.days.data() > through->priced;
      }
      out.push_back(std::move(h));
    }
  }
  return out;
}

// Each security's last trade price through the day of `through` (as the walk over every posting would leave
// it), from the postings of its newest day that may carry one, in the order they happened. None
// when that day gives none (a price too small to count) or a futures position has moves through
// the day (its value needs every fill in order).
Result<std::optional<std::unordered_map<std::string, std::int64_t>>> last_prices_through(
    db::LedgerDb& db, const std::vector<std::string>& ids, const std::unordered_map<std::string, std::size_t>& id_at,
    const std::vector<std::uint32_t>& minor_at, const std::vector<HoldingThrough>& through,
    const std::unordered_map<std::string, SecurityFacts>& facts) {
  using Prices = std::unordered_map<std::string, std::int64_t>;
  std::map<std::string, std::string> newest;  // security -> its newest day with a priced move
  for (const HoldingThrough& h : through) {
    if (h.moves > 0 && facts.at(h.security).futures_multiplier) return std::optional<Prices>();
    // A split after the last trade price restates it; the walk over the postings does that. A
    // holding closed by then (an expired option) values nothing with it.
    if (h.unpriced_after && h.quantity != 0) return std::optional<Prices>();
    if (!h.last_priced) continue;
    auto [at, added] = newest.try_emplace(h.security, *h.last_priced);
    if (!added && *h.last_priced > at->second) at->second = *h.last_priced;
  }
  Prices out;
  if (newest.empty()) return std::optional<Prices>(std::move(out));
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT p.account_id, p.amount, p.quantity_e8, p.price_e6 FROM postings p "
                             "JOIN transactions t ON t.id = p.transaction_id WHERE p.account_id IN " +
                             numbered_in_list(ids.size()) + " AND p.security_id = ?" + std::to_string(ids.size() + 1) +
                             " AND p.date = ?" + std::to_string(ids.size() + 2) +
                             " AND p.quantity_e8 IS NOT NULL ORDER BY t.rowid, p.seq"));
  for (const auto& [security, date] : newest) {
    st.reset();
    for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
    st.bind(static_cast<int>(ids.size() + 1), security);
    st.bind(static_cast<int>(ids.size() + 2), date);
    const SecurityFacts& f = facts.at(security);
    std::optional<std::int64_t> price;
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::string account, st.text(0));
      ASSIGN_OR_RETURN(std::int64_t amount, st.integer(1));
      ASSIGN_OR_RETURN(std::int64_t quantity, st.integer(2));
      ASSIGN_OR_RETURN(std::optional<std::int64_t> stated, st.opt_integer(3));
      if (stated && *stated > 0) {
        price = *stated;
      } else if (quantity != 0) {
        const std::optional<std::int64_t> unit =
            unit_price(amount, priced_quantity(quantity, f), minor_at[id_at.at(account)]);
        if (unit && *unit > 0) price = unit;
      }
    }
    if (!price) return std::optional<Prices>();
    out.emplace(security, *price);
  }
  return std::optional<Prices>(std::move(out));
}

}  // namespace

Result<std::vector<std::vector<AccountValuation>>> account_values_by_date(
    db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts, const std::vector<Date>& dates) {
  ASSIGN_OR_RETURN(ValuesByDate values, account_values_with_sources(db, accounts, dates));
  return std::move(values.by_date);
}

Result<ValuesByDate> account_values_with_sources(db::LedgerDb& db, const std::vector<ledger::LedgerAccount>& accounts,
                                                 const std::vector<Date>& dates) {
  ValuesByDate result;
  result.by_date.resize(dates.size());
  result.trade_priced.assign(accounts.size(), 0);
  std::vector<std::vector<AccountValuation>>& out = result.by_date;
  if (accounts.empty() || dates.empty()) return result;

  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(std::uint32_t home_minor, ledger::currency_minor_units(db, home));
  std::unordered_map<std::string, std::uint32_t> minor_of;
  for (const ledger::LedgerAccount& a : accounts) {
    if (minor_of.count(a.currency) != 0) continue;
    ASSIGN_OR_RETURN(std::uint32_t m, ledger::currency_minor_units(db, a.currency));
    minor_of.emplace(a.currency, m);
  }

  // The distinct account ids; the same account listed twice is read once and shown twice.
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::size_t> id_at;
  std::vector<std::size_t> slot_of(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    auto [at, added] = id_at.try_emplace(accounts[i].id, ids.size());
    if (added) ids.push_back(accounts[i].id);
    slot_of[i] = at->second;
  }
  std::vector<std::uint32_t> minor_at(ids.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) minor_at[slot_of[i]] = minor_of.at(accounts[i].currency);

  // Cash per account: its sum through the first date, then the moves of each later date summed
  // into the first date on or after it (nothing after the last date counts). Share postings are
  // summed in too here and taken out again below.
  std::vector<std::string> day_texts;
  day_texts.reserve(dates.size());
  for (const Date& d : dates) day_texts.push_back(ledger::format_date(d));
  const std::string& first_day = day_texts.front();
  std::vector<std::vector<i128>> cash_by_date(ids.size(), std::vector<i128>(dates.size(), 0));
  auto date_slot = [&](const std::string& date) -> std::optional<std::size_t> {
    const auto at = std::lower_bound(day_texts.begin(), day_texts.end(), date);
    if (at == day_texts.end()) return std::nullopt;
    return static_cast<std::size_t>(at - day_texts.begin());
  };
  TRY(read_cash(db, ids, id_at, day_texts, cash_by_date));

  // Share postings. Through the first date only the sums of each holding and the last trade
  // price of each security matter, so those come from the share days kept on the connection;
  // the postings after it come one by one in the order they happened.
  std::vector<std::string> security_order;
  std::unordered_map<std::string, SecurityFacts> facts;
  ASSIGN_OR_RETURN(std::vector<std::shared_ptr<const internal::AccountShares>> held,
                   internal::account_share_days(db, ids));
  ASSIGN_OR_RETURN(std::vector<HoldingThrough> through, read_holdings_through(held, first_day));
  for (const HoldingThrough& h : through) {
    if (facts.try_emplace(h.security).second) security_order.push_back(h.security);
  }
  for (const std::string& id : security_order) {
    ASSIGN_OR_RETURN(facts[id], read_facts(db, id));
  }
  // The last trade prices through the first date; none known when a security's are not found
  // that way, or a futures position needs its fills in order: then every posting is read.
  std::string boundary = first_day;
  {
    using Prices = std::optional<std::unordered_map<std::string, std::int64_t>>;
    ASSIGN_OR_RETURN(Prices last_prices, last_prices_through(db, ids, id_at, minor_at, through, facts));
    bool straddles = false;
    if (last_prices) {
      ASSIGN_OR_RETURN(straddles, split_straddles(db, ids, first_day));
    }
    if (last_prices && !straddles) {
      for (auto& [security, price] : *last_prices) facts.at(security).last_price = price;
    } else {
      boundary.clear();
    }
  }
  std::vector<std::map<std::string, Position>> positions(ids.size());
  if (!boundary.empty()) {
    for (const HoldingThrough& h : through) {
      if (h.quantity == 0 && h.amount == 0) continue;
      positions[h.account][h.security].quantity = h.quantity;
      cash_by_date[h.account][0] -= h.amount;
    }
  }
  // The accounts with share moves after the boundary and their share postings from it on, kept
  // on the connection (reports/valuation_memo.h), so that a series reads only its own days of
  // trades and a long one reads them once.
  std::vector<std::string> moving_accounts;
  for (std::size_t a = 0; a < ids.size(); ++a) {
    for (const internal::HoldingDays& holding : *held[a]) {
      if (holding.days.empty() || holding.days.back().date <= boundary) continue;
      moving_accounts.push_back(ids[a]);
      break;
    }
  }
  // By id, as the trades of one date and creation keep the order of the accounts read.
  std::sort(moving_accounts.begin(), moving_accounts.end());
  ASSIGN_OR_RETURN(std::vector<std::shared_ptr<const internal::SharePostings>> kept_shares,
                   internal::share_postings_after(db, moving_accounts, boundary));
  std::vector<ShareRow> shares;
  for (std::size_t m = 0; m < moving_accounts.size(); ++m) {
    const std::vector<internal::SharePosting>& rows = kept_shares[m]->rows;
    // Kept from a series that began earlier: those on or before the boundary are skipped.
    const auto first = std::partition_point(rows.begin(), rows.end(),
                                            [&](const internal::SharePosting& r) { return r.date <= boundary; });
    const std::size_t account = id_at.at(moving_accounts[m]);
    for (auto row = first; row != rows.end(); ++row) shares.push_back(ShareRow{account, &*row});
  }
  // The walk takes the trades in date, creation and posting order, across the accounts.
  if (moving_accounts.size() > 1) {
    std::stable_sort(shares.begin(), shares.end(), [](const ShareRow& a, const ShareRow& b) {
      return std::tie(a.p->date, a.p->created, a.p->seq) < std::tie(b.p->date, b.p->created, b.p->seq);
    });
  }
  for (const ShareRow& row : shares) {
    if (const std::optional<std::size_t> slot = date_slot(row.p->date)) cash_by_date[row.account][*slot] -= row.p->amount;
  }

  // Split events, from the holdings through the first date on. A split on or before the first
  // date restates nothing valued here.
  {
    std::vector<std::map<std::string, i128>> running(ids.size());
    for (std::size_t a = 0; a < ids.size(); ++a) {
      for (const auto& [security, pos] : positions[a]) running[a][security] = pos.quantity;
    }
    for (const ShareRow& row : shares) {
      i128& held = running[row.account][row.p->security];
      if (held != 0 && row.p->split && held + row.p->quantity_e8 != 0) {
        const double factor = static_cast<double>(held + row.p->quantity_e8) / static_cast<double>(held);
        positions[row.account][row.p->security].splits.emplace_back(row.p->date, factor);
      }
      held += row.p->quantity_e8;
    }
  }

  const std::string last_day = ledger::format_date(dates.back());
  std::vector<char> trade_priced(ids.size(), 0);  // per distinct account
  std::vector<i128> cash_total(ids.size(), 0);
  std::size_t share_next = 0;
  std::unordered_map<std::string, std::optional<rates::DatedRate>> rate_of_day;

  for (std::size_t d = 0; d < dates.size(); ++d) {
    const std::string& day = day_texts[d];
    for (std::size_t a = 0; a < ids.size(); ++a) cash_total[a] += cash_by_date[a][d];
    for (; share_next < shares.size() && shares[share_next].p->date <= day; ++share_next) {
      const ShareRow& row = shares[share_next];
      SecurityFacts& f = facts.at(row.p->security);
      Position& pos = positions[row.account][row.p->security];
      const i128 before = pos.quantity;
      pos.quantity += row.p->quantity_e8;
      if (f.futures_multiplier) pos.fills.emplace_back(row.p->quantity_e8, row.p->price_e6.value_or(0));
      if (row.p->split) {
        if (before != 0 && pos.quantity != 0) {
          const double ratio = static_cast<double>(pos.quantity) / static_cast<double>(before);
          if (SplitEvent* booked = same_split(f, row.account, row.p->date, ratio)) {
            booked->accounts.push_back(row.account);
            booked->last_day = row.p->date;
          } else {
            f.splits.push_back(SplitEvent{row.p->date, ratio, {row.account}});
            if (f.last_price) {
              f.last_price = invest::price_after_split(*f.last_price, saturate(before), saturate(pos.quantity));
            }
          }
        }
      } else if (row.p->price_e6 && *row.p->price_e6 > 0) {
        f.last_price = *row.p->price_e6;
      } else if (row.p->quantity_e8 != 0) {
        const std::optional<std::int64_t> unit =
            unit_price(row.p->amount, priced_quantity(row.p->quantity_e8, f), minor_at[row.account]);
        if (unit && *unit > 0) f.last_price = unit;
      }
    }

    // Each distinct account's value on this day.
    std::vector<std::int64_t> value_at(ids.size());
    for (std::size_t a = 0; a < ids.size(); ++a) {
      i128 value = cash_total[a];
      const std::uint32_t minor = minor_at[a];
      for (auto& [security, pos] : positions[a]) {
        if (pos.quantity == 0) continue;
        SecurityFacts& f = facts.at(security);
        if (!f.prices_read) TRY(read_prices(db, security, first_day, last_day, f));
        const std::int64_t quantity = saturate(pos.quantity);
        const StoredPrice* stored = stored_price_on(f, day);
        if (f.futures_multiplier) {
          if (!stored) trade_priced[a] = 1;
          const std::optional<std::int64_t> price = stored ? std::optional<std::int64_t>(stored->price_e6) : f.last_price;
          if (!price) continue;
          const std::optional<std::int64_t> average = invest::average_open_price(pos.fills);
          if (!average) continue;
          const double points = static_cast<double>(*price - *average) / 1e6;
          double minor_scale = 1;
          for (std::uint32_t i = 0; i < minor; ++i) minor_scale *= 10;
          value += prices::round_saturating(points * *f.futures_multiplier * (static_cast<double>(quantity) / 1e8) *
                                            minor_scale);
          continue;
        }
        if (f.option_expiry && dates[d] > *f.option_expiry) continue;
        std::optional<std::int64_t> price;
        std::int64_t held = quantity;
        if (stored) {
          price = stored->price_e6;
          if (stored->fetched) {
            double restated = static_cast<double>(held);
            bool any = false;
            for (const auto& [split_day, factor] : pos.splits) {
              if (split_day > day) {
                restated *= factor;
                any = true;
              }
            }
            if (any) held = prices::round_saturating(restated);
          }
        } else {
          trade_priced[a] = 1;
          price = f.last_price;
        }
        if (!price) continue;
        value += invest::market_value(priced_quantity(held, f), *price, minor);
      }
      value_at[a] = saturate(value);
    }

    std::vector<AccountValuation>& list = out[d];
    list.reserve(accounts.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
      const ledger::LedgerAccount& account = accounts[i];
      AccountValuation v;
      v.value = value_at[slot_of[i]];
      v.home_value = v.value;
      if (account.currency != home) {
        auto [cached, added] = rate_of_day.try_emplace(account.currency);
        if (added) {
          ASSIGN_OR_RETURN(cached->second, rates::rate_on(db, home, account.currency, dates[d]));
        }
        if (cached->second) {
          v.rate_e9 = cached->second->rate_e9;
          v.home_value = to_home(v.value, minor_of.at(account.currency), home_minor, *v.rate_e9);
        }
      }
      list.push_back(v);
    }
    rate_of_day.clear();
  }
  for (std::size_t i = 0; i < accounts.size(); ++i) result.trade_priced[i] = trade_priced[slot_of[i]];
  return result;
}

Result<std::vector<std::int64_t>> holdings_value_by_date(db::LedgerDb& db,
                                                         const std::vector<ledger::LedgerAccount>& accounts,
                                                         const std::vector<Date>& dates) {
  ASSIGN_OR_RETURN(auto values, account_values_by_date(db, accounts, dates));
  std::vector<std::int64_t> out;
  out.reserve(values.size());
  for (const std::vector<AccountValuation>& list : values) {
    i128 sum = 0;
    for (const AccountValuation& v : list) sum += v.home_value;
    out.push_back(saturate(sum));
  }
  return out;
}

}  // namespace tessary::reports
