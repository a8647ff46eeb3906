// Holdings valuation and share counts of invest/holdings.h.
//
// One call reads the account's trades once (with commissions folded in), then walks them in
// their order (by security, date, fill time, creation): first to learn each security's price
// multiplier, then to keep a queue of the fills still open (whose head is the oldest one, the
// holding's "opened by"), and last to group them per security for the lot ledger, the average
// entry price and the last usable fill price. The account's round trips are read only when a
// futures contract has no lot result of its own. What the prices give (price_holding) is worked
// last from those figures and the prices table alone, so that the memo can value a kept holding
// again after a new price without its trades.
#include "core/invest/holdings.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/base/ordering.h"
#include "core/db/counted_memo.h"
#include "core/invest/lots.h"
#include "core/invest/memo.h"
#include "core/invest/round_trips.h"
#include "core/invest/scale.h"
#include "core/invest/wide.h"
#include "core/ledger/accounts.h"
#include "core/prices/store.h"

namespace tessary::invest {

namespace {

using internal::i128;
using internal::magnitude;
using internal::pow10;

// The trades of one security, in order.
struct Group {
  std::string security_id;
  std::vector<LotMove> moves;                                  // for the lot ledger
  std::vector<std::pair<std::int64_t, std::int64_t>> priced;   // (quantity, stored price or 0)
  std::optional<std::int64_t> last_fill_price;                 // latest usable fill price
};

// An open fill: its remaining signed quantity and the transaction that brought it in.
struct OpenFill {
  std::int64_t quantity = 0;
  std::string transaction_id;
};

// Matches a trade against the security's open fills, longs against shorts, oldest first.
void match_fill(std::deque<OpenFill>& queue, const InvestTrade& t) {
  std::int64_t g = t.quantity_e8;
  while (g != 0 && !queue.empty() && (queue.front().quantity > 0) != (g > 0)) {
    OpenFill& head = queue.front();
    const std::int64_t k = std::min(magnitude(head.quantity), magnitude(g));
    head.quantity += head.quantity > 0 ? -k : k;
    if (head.quantity == 0) queue.pop_front();
    g += g > 0 ? -k : k;
  }
  if (g != 0) queue.push_back(OpenFill{g, t.transaction_id});
}

// The price a fill implies: its stored price for a security priced per unit, else its amount
// over the quantity that the multiplier gives.
std::optional<std::int64_t> fill_price(const InvestTrade& t, const PriceScale& scale, std::uint32_t minor) {
  if (scale.denominator == 1 && t.price_e6 && *t.price_e6 > 0) return *t.price_e6;
  if (t.quantity_e8 == 0) return std::nullopt;
  const std::int64_t s = scale_quantity(t.quantity_e8, scale.numerator, scale.denominator);
  if (s == 0) return std::nullopt;
  const i128 amount = t.amount < 0 ? -static_cast<i128>(t.amount) : static_cast<i128>(t.amount);
  const i128 p = amount * pow10(14) / (static_cast<i128>(magnitude(s)) * pow10(minor));
  if (p <= 0 || p > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(p);
}

// The futures result of a price move: points x point value x contracts, in minor units.
std::int64_t futures_move(std::int64_t to_e6, std::int64_t from_e6, double point_value, std::int64_t q,
                          std::uint32_t minor) {
  return prices::round_saturating((static_cast<double>(to_e6) - static_cast<double>(from_e6)) / 1e6 * point_value *
                                  (static_cast<double>(q) / 1e8) * std::pow(10.0, static_cast<double>(minor)));
}

using internal::PriceInputs;
using internal::ValuedHoldings;

Result<ValuedHoldings> value_holdings(db::LedgerDb& db, std::string_view account_id, Date today);
Result<void> price_holding(db::LedgerDb& db, Holding& h, const PriceInputs& in, std::uint32_t minor, Date today);
Result<internal::InvestMemo*> catch_up_with_prices(db::LedgerDb& db, internal::InvestMemo* memo);

}  // namespace

Result<std::vector<Holding>> holdings(db::LedgerDb& db, std::string_view account_id) {
  return holdings(db, account_id, ledger::today_local());
}

Result<std::vector<Holding>> holdings(db::LedgerDb& db, std::string_view account_id, Date today) {
  ASSIGN_OR_RETURN(internal::InvestMemo* memo, internal::investment_memo(db));
  ASSIGN_OR_RETURN(memo, catch_up_with_prices(db, memo));
  const std::pair<std::string, std::string> key{std::string(account_id), ledger::format_date(today)};
  if (memo) {
    if (auto found = memo->holdings.find(key); found != memo->holdings.end()) return found->second.held;
  }
  ASSIGN_OR_RETURN(ValuedHoldings valued, value_holdings(db, account_id, today));
  std::vector<Holding> out = valued.held;
  if (memo) memo->holdings.emplace(key, std::move(valued));
  return out;
}

namespace {

// Values again the kept holdings of the securities whose prices this connection changed since
// the memo last looked, and forgets those changes. Inside a transaction that changed a price the
// change may still be rolled back, so the memo is left as it is and the caller gets none (it then
// reads afresh). A failure empties the memo, which is then refilled by the next reads.
Result<internal::InvestMemo*> catch_up_with_prices(db::LedgerDb& db, internal::InvestMemo* memo) {
  if (!memo) return memo;
  ASSIGN_OR_RETURN(const std::vector<std::string> repriced, internal::repriced_securities(db));
  if (repriced.empty()) return memo;
  if (db::internal::in_transaction(db)) return static_cast<internal::InvestMemo*>(nullptr);
  const std::unordered_set<std::string_view> moved(repriced.begin(), repriced.end());
  for (auto& [key, valued] : memo->holdings) {
    for (std::size_t i = 0; i < valued.held.size(); ++i) {
      Holding& h = valued.held[i];
      if (!moved.contains(h.security.id)) continue;
      if (auto priced = price_holding(db, h, valued.inputs[i], valued.minor, valued.today); !priced.ok()) {
        memo->holdings.clear();
        return priced.error();
      }
    }
  }
  if (auto forgotten = internal::forget_repriced(db); !forgotten.ok()) {
    memo->holdings.clear();
    return forgotten.error();
  }
  return memo;
}

// The holdings of the account as the ledger has them now, read afresh, with what each one's
// price part needs.
Result<ValuedHoldings> value_holdings(db::LedgerDb& db, std::string_view account_id, Date today) {
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, account_id));
  ASSIGN_OR_RETURN(const std::uint32_t minor, ledger::currency_minor_units(db, account.currency));
  ASSIGN_OR_RETURN(std::vector<InvestTrade> trades, load_trades(db, account_id, true));

  std::unordered_map<std::string, PriceScale> scales;
  for (const InvestTrade& t : trades) {
    if (scales.contains(t.security_id)) continue;
    ASSIGN_OR_RETURN(Security s, load_security(db, t.security_id));
    ASSIGN_OR_RETURN(PriceScale scale, price_scale(db, s));
    scales.emplace(t.security_id, scale);
  }

  std::unordered_map<std::string, std::deque<OpenFill>> open_fills;
  for (const InvestTrade& t : trades) {
    if (t.quantity_e8 == 0 || t.kind == TradeKind::Split) continue;
    match_fill(open_fills[t.security_id], t);
  }

  std::vector<Group> groups;
  i128 held = 0;  // shares of the current group before the trade
  for (const InvestTrade& t : trades) {
    if (groups.empty() || groups.back().security_id != t.security_id) {
      groups.push_back(Group{t.security_id, {}, {}, {}});
      held = 0;
    }
    Group& g = groups.back();
    g.moves.push_back(lot_move(t));
    g.priced.emplace_back(t.quantity_e8, t.price_e6.value_or(0));
    const i128 after = held + t.quantity_e8;
    if (t.kind == TradeKind::Split) {
      if (g.last_fill_price && held != 0 && after != 0) {
        g.last_fill_price = price_after_split(*g.last_fill_price, internal::saturate(held), internal::saturate(after));
      }
    } else if (auto p = fill_price(t, scales.at(t.security_id), minor)) {
      g.last_fill_price = p;
    }
    held = after;
  }

  std::optional<std::unordered_map<std::string, std::int64_t>> futures_net;  // by security, read once
  std::vector<std::pair<Holding, PriceInputs>> valued;
  for (const Group& g : groups) {
    const LotTotals totals = fifo_lots(g.moves);
    ASSIGN_OR_RETURN(Security security, load_security(db, g.security_id));
    const std::optional<double> point_value = futures_multiplier(security);
    std::int64_t realized = totals.realized_gain;
    if (realized == 0 && point_value) {
      if (!futures_net) {
        ASSIGN_OR_RETURN(std::vector<RoundTrip> trips, round_trips_view(db, account_id));
        futures_net.emplace();
        for (const RoundTrip& trip : trips) (*futures_net)[trip.security.id] += trip.result - trip.commission;
      }
      if (auto found = futures_net->find(g.security_id); found != futures_net->end()) realized = found->second;
    }
    const std::int64_t q = totals.quantity_e8;
    if (q == 0 && realized == 0) continue;

    Holding h;
    h.quantity_e8 = q;
    h.cost_basis = totals.cost_basis;
    h.realized_gain = realized;
    h.cost_sold = totals.cost_sold;
    h.multiplier = point_value;
    const bool has_symbol = security.symbol.has_value();
    h.option = prices::parse_option_contract(has_symbol ? *security.symbol : security.name);
    if (!h.option && has_symbol) h.option = prices::parse_option_contract(security.name);
    if (q != 0) {
      auto queue = open_fills.find(g.security_id);
      if (queue != open_fills.end() && !queue->second.empty()) h.opened_by = queue->second.front().transaction_id;
    }
    h.security = std::move(security);

    PriceInputs in;
    in.scale = scales.count(g.security_id) ? scales.at(g.security_id) : PriceScale{};
    in.last_fill_price = g.last_fill_price;
    if (point_value && q != 0) in.entry_price_e6 = average_open_price(g.priced);
    TRY(price_holding(db, h, in, minor, today));
    valued.emplace_back(std::move(h), in);
  }
  std::stable_sort(valued.begin(), valued.end(), [](const auto& a, const auto& b) {
    return ordering::holdings({a.first.quantity_e8, a.first.security.name},
                              {b.first.quantity_e8, b.first.security.name});
  });
  ValuedHoldings out;
  out.minor = minor;
  out.today = today;
  for (auto& [h, in] : valued) {
    out.held.push_back(std::move(h));
    out.inputs.push_back(in);
  }
  return out;
}

// Sets what the holding takes from the prices (its price, market value, futures figures and day
// change) from the stored prices of its security and `in`, over whatever it held before.
Result<void> price_holding(db::LedgerDb& db, Holding& h, const PriceInputs& in, std::uint32_t minor, Date today) {
  h.price_e6.reset();
  h.price_date.reset();
  h.price_is_estimate = false;
  h.market_value.reset();
  h.unrealized.reset();
  h.entry_price_e6.reset();
  h.day_change.reset();
  const std::int64_t q = h.quantity_e8;
  const std::optional<double> point_value = h.multiplier;
  ASSIGN_OR_RETURN(std::optional<prices::DatedPrice> latest, prices::latest_price(db, h.security.id));
  if (latest) {
    h.price_e6 = latest->price_e6;
    h.price_date = latest->date;
  } else {
    h.price_e6 = in.last_fill_price;
    h.price_is_estimate = true;
  }
  if (q != 0 && h.option && today > h.option->expiry) {
    h.price_e6 = 0;
    h.price_date = h.option->expiry;
    h.price_is_estimate = false;
  }

  const std::int64_t units = scale_quantity(q, in.scale.numerator, in.scale.denominator);
  if (point_value) {
    if (q != 0) {
      const std::optional<std::int64_t>& entry = in.entry_price_e6;
      if (h.price_e6 && entry) {
        const std::int64_t u = futures_move(*h.price_e6, *entry, *point_value, q, minor);
        h.market_value = u;
        h.unrealized = u;
        h.entry_price_e6 = entry;
      } else if (!h.price_e6) {
        h.entry_price_e6 = entry;
      }
    }
  } else if (h.price_e6) {
    h.market_value = market_value(units, *h.price_e6, minor);
  }

  const bool before_expiry = !h.option || (h.price_date && *h.price_date <= h.option->expiry);
  if (q != 0 && h.price_e6 && h.price_date && !h.price_is_estimate && before_expiry) {
    const Date day_before{std::chrono::sys_days{*h.price_date} - std::chrono::days{1}};
    ASSIGN_OR_RETURN(std::optional<prices::DatedPrice> prev, prices::price_on(db, h.security.id, day_before));
    if (prev) {
      h.day_change = point_value ? futures_move(*h.price_e6, prev->price_e6, *point_value, q, minor)
                                 : market_value(units, *h.price_e6, minor) - market_value(units, prev->price_e6, minor);
    }
  }
  return Ok();
}

}  // namespace

Result<void> prepare_holdings_memo(db::LedgerDb& db) {
  TRY(internal::investment_memo(db));
  TRY(internal::trade_memo(db));
  return Ok();
}

std::optional<std::int64_t> holdings_total(std::int64_t cash, const std::vector<Holding>& held) {
  i128 total = cash;
  for (const Holding& h : held) {
    if (h.quantity_e8 != 0) total += h.market_value.value_or(h.cost_basis);
  }
  if (total > std::numeric_limits<std::int64_t>::max() || total < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(total);
}

Result<std::int64_t> cash_balance(db::LedgerDb& db, std::string_view account_id) {
  return db.query_one("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE account_id = ?1 AND quantity_e8 IS NULL",
                      db::read_int0, account_id);
}

Result<std::int64_t> shares_on(db::LedgerDb& db, std::string_view account_id, std::string_view security_id, Date date) {
  return db.query_one(
      "SELECT COALESCE(SUM(quantity_e8), 0) FROM postings WHERE account_id = ?1 AND security_id = ?2 AND date <= ?3",
      db::read_int0, account_id, security_id, ledger::format_date(date));
}

Result<std::int64_t> shares_held(db::LedgerDb& db, std::string_view account_id, std::string_view security_name,
                                 Date date, const std::optional<std::string>& leave_out) {
  ASSIGN_OR_RETURN(std::optional<Security> security, find_security_by_name(db, security_name));
  if (!security) return std::int64_t{0};
  return db.query_one(
      "SELECT COALESCE(SUM(quantity_e8), 0) FROM postings WHERE account_id = ?1 AND security_id = ?2 "
      "AND quantity_e8 IS NOT NULL AND date <= ?3 AND (?4 IS NULL OR transaction_id <> ?4)",
      db::read_int0, account_id, security->id, ledger::format_date(date), leave_out);
}

Result<std::int64_t> shares_before(db::LedgerDb& db, std::string_view account_id, std::string_view security_id,
                                   std::string_view transaction_id) {
  return db.query_one(
      "SELECT COALESCE(SUM(po.quantity_e8), 0) FROM postings po JOIN transactions t ON t.id = po.transaction_id "
      "WHERE po.account_id = ?1 AND po.security_id = ?2 AND (po.date, t.rowid) < "
      "(SELECT t2.date, t2.rowid FROM transactions t2 WHERE t2.id = ?3)",
      db::read_int0, account_id, security_id, transaction_id);
}

}  // namespace tessary::invest
