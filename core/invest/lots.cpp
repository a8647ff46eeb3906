// Trade list, lot ledger and average price of invest/lots.h.
//
// Every division of the lot ledger is of a 128-bit product and truncates toward zero; nothing is
// rounded, so the cost taken out of a lot and the cost left on it always add up to what it had.
#include "core/invest/lots.h"

#include <limits>
#include <memory>

#include "core/invest/memo.h"
#include "core/invest/wide.h"

namespace tessary::invest {

namespace {

using internal::abs128;
using internal::i128;
using internal::saturate;

int sign(i128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

namespace internal {

TradeKind kind_of_action(std::string_view action) {
  if (iequals(action, "StkSplit")) return TradeKind::Split;
  if (iequals(action, "ShrsOut")) return TradeKind::SharesOut;
  return TradeKind::Trade;
}

Result<std::optional<TradesWanted>> trades_wanted(db::LedgerDb& db) {
  using Out = std::optional<TradesWanted>;
  ASSIGN_OR_RETURN(std::optional<db::internal::CountedState> state, trade_memo_state(db));
  if (!state) return Out{};
  ASSIGN_OR_RETURN(TradeMemo* memo, trade_memo(db));
  if (!memo) return Out{};
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT id FROM accounts WHERE kind IN ('brokerage', 'retirement') ORDER BY id",
                                db::read_text0));
  TradesWanted wanted{*state, {}};
  for (std::string& id : ids) {
    if (!memo->trades.contains(id)) wanted.accounts.push_back(std::move(id));
  }
  return Out{std::move(wanted)};
}

Result<bool> adopt_trade_rows(db::LedgerDb& db, const db::internal::CountedState& mark,
                              const std::string& account_id, std::vector<TradeRow> rows) {
  ASSIGN_OR_RETURN(std::optional<db::internal::CountedState> now, trade_memo_state(db));
  if (!now || *now != mark) return false;
  ASSIGN_OR_RETURN(TradeMemo* memo, trade_memo(db));
  if (!memo) return false;
  memo->trades.try_emplace(account_id, std::make_shared<const std::vector<TradeRow>>(std::move(rows)));
  return true;
}

Result<std::shared_ptr<const std::vector<TradeRow>>> trade_rows(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(TradeMemo* memo, trade_memo(db));
  const std::string key(account_id);
  if (memo) {
    if (auto found = memo->trades.find(key); found != memo->trades.end()) return found->second;
  }
  ASSIGN_OR_RETURN(std::vector<TradeRow> rows, read_trade_rows(db, account_id));
  auto shared = std::make_shared<const std::vector<TradeRow>>(std::move(rows));
  if (memo) memo->trades.emplace(key, shared);
  return shared;
}

LotRule LotLedger::apply(const LotMove& move) {
  const i128 q = move.quantity_e8;
  const i128 amount = move.amount;

  // Rule 1: shares leave with their cost; nothing is realized.
  if (move.kind == TradeKind::SharesOut && q < 0) {
    i128 r = -q;
    while (r > 0) {
      if (lots_.empty() || lots_.front().quantity <= 0) {
        lots_.push_back(OpenLot{-r, 0});
        break;
      }
      OpenLot& lot = lots_.front();
      const i128 n = r < lot.quantity ? r : lot.quantity;
      const i128 taken = lot.cost * n / lot.quantity;
      lot.quantity -= n;
      lot.cost -= taken;
      if (lot.quantity == 0) lots_.pop_front();
      r -= n;
    }
    return LotRule::SharesOut;
  }

  // Rule 2: a split, stock dividend or shares moved in at no cost spread over the long lots.
  if (amount == 0 && (q > 0 || move.kind == TradeKind::Split) && !lots_.empty()) {
    i128 s = 0;
    bool all_long = true;
    for (const OpenLot& lot : lots_) {
      all_long = all_long && lot.quantity > 0;
      s += lot.quantity;
    }
    const i128 t = s + q;
    if (all_long && s > 0 && t > 0) {
      i128 given = 0;
      for (std::size_t i = 0; i + 1 < lots_.size(); ++i) {
        lots_[i].quantity = lots_[i].quantity * t / s;
        given += lots_[i].quantity;
      }
      lots_.back().quantity = t - given;
      // A lot smaller than the ratio can come out at 0 shares; nothing may divide by it later.
      std::erase_if(lots_, [](const OpenLot& lot) { return lot.quantity == 0; });
      return LotRule::ZeroCostChange;
    }
  }

  // Rule 3: money without shares goes onto the long lots in proportion to their shares.
  if (q == 0) {
    if (amount == 0 || lots_.empty()) return LotRule::MoneyOnly;
    i128 s = 0;
    for (const OpenLot& lot : lots_) s += lot.quantity;
    if (s <= 0) return LotRule::MoneyOnly;
    i128 given = 0;
    for (std::size_t i = 0; i + 1 < lots_.size(); ++i) {
      const i128 part = amount * lots_[i].quantity / s;
      lots_[i].cost += part;
      given += part;
    }
    lots_.back().cost += amount - given;
    return LotRule::MoneyOnly;
  }

  // Rule 4: a trade closes lots of the other side, oldest first, then opens one with the rest.
  const i128 whole = abs128(q);
  i128 r = q;
  i128 a = amount;
  while (!lots_.empty() && sign(lots_.front().quantity) != sign(r)) {
    OpenLot& lot = lots_.front();
    const i128 held = abs128(lot.quantity);
    const i128 n = abs128(r) < held ? abs128(r) : held;
    const i128 c = lot.cost * n / held;
    const i128 p = n * amount / whole;
    const bool was_long = lot.quantity > 0;
    lot.quantity += was_long ? -n : n;
    lot.cost -= c;
    if (lot.quantity == 0) lots_.pop_front();
    realized_ -= c + p;
    cost_sold_ += was_long ? c : p;
    r += r > 0 ? -n : n;
    a -= p;
    if (r == 0) return LotRule::Trade;
  }
  lots_.push_back(OpenLot{r, a});
  return LotRule::Trade;
}

LotTotals LotLedger::totals() const {
  i128 quantity = 0, cost = 0;
  for (const OpenLot& lot : lots_) {
    quantity += lot.quantity;
    cost += lot.cost;
  }
  return LotTotals{saturate(quantity), saturate(cost), saturate(realized_), saturate(cost_sold_)};
}

}  // namespace internal

Result<std::vector<InvestTrade>> load_trades(db::LedgerDb& db, std::string_view account_id, bool with_commission) {
  ASSIGN_OR_RETURN(const auto rows, internal::trade_rows(db, account_id));
  std::vector<InvestTrade> trades;
  trades.reserve(rows->size());
  for (const internal::TradeRow& row : *rows) {
    InvestTrade t;
    t.price_e6 = row.price_e6;
    t.security_id = row.security_id;
    ASSIGN_OR_RETURN(t.date, ledger::parse_date(row.date));
    t.transaction_id = row.transaction_id;
    t.quantity_e8 = row.quantity_e8;
    t.amount = row.amount;
    t.kind = internal::kind_of_action(row.action);
    if (with_commission && t.kind == TradeKind::Trade && row.txn_qty > 0 && row.commission != 0 && t.amount != 0) {
      const i128 share = static_cast<i128>(row.commission) * abs128(row.quantity_e8) / row.txn_qty;
      t.amount = saturate(static_cast<i128>(t.amount) + share);
    }
    trades.push_back(std::move(t));
  }
  return trades;
}

LotTotals fifo_lots(const std::vector<LotMove>& moves) {
  internal::LotLedger ledger;
  for (const LotMove& m : moves) ledger.apply(m);
  return ledger.totals();
}

std::optional<std::int64_t> average_open_price(const std::vector<std::pair<std::int64_t, std::int64_t>>& moves) {
  struct Lot {
    i128 quantity;
    std::int64_t price;
  };
  std::deque<Lot> lots;
  for (const auto& [quantity, price] : moves) {
    if (quantity == 0) continue;
    i128 r = quantity;
    while (r != 0 && !lots.empty() && sign(lots.front().quantity) != sign(r)) {
      Lot& lot = lots.front();
      const i128 n = abs128(r) < abs128(lot.quantity) ? abs128(r) : abs128(lot.quantity);
      lot.quantity += lot.quantity > 0 ? -n : n;
      if (lot.quantity == 0) lots.pop_front();
      r += r > 0 ? -n : n;
    }
    if (r != 0) lots.push_back(Lot{r, price});
  }
  i128 weight = 0, sum = 0;
  for (const Lot& lot : lots) {
    if (lot.price <= 0) return std::nullopt;
    weight += abs128(lot.quantity);
    sum += abs128(lot.quantity) * lot.price;
  }
  if (weight == 0) return std::nullopt;
  return saturate(sum / weight);
}

LotMove lot_move(const InvestTrade& trade) { return LotMove{trade.quantity_e8, trade.amount, trade.kind}; }

Result<std::pair<std::int64_t, std::int64_t>> open_position(db::LedgerDb& db, std::string_view account_id,
                                                            std::string_view security_id, Date date,
                                                            const std::optional<std::string>& leave_out) {
  ASSIGN_OR_RETURN(std::vector<InvestTrade> trades, load_trades(db, account_id, true));
  std::vector<LotMove> moves;
  for (const InvestTrade& t : trades) {
    if (t.security_id != security_id || t.date > date) continue;
    if (leave_out && t.transaction_id == *leave_out) continue;
    moves.push_back(lot_move(t));
  }
  const LotTotals totals = fifo_lots(moves);
  return std::make_pair(totals.quantity_e8, totals.cost_basis);
}

}  // namespace tessary::invest
