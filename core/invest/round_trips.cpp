// Round trips of invest/round_trips.h.
#include "core/invest/round_trips.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "core/invest/lots.h"
#include "core/invest/wide.h"
#include "core/ledger/accounts.h"
#include "core/prices/symbols.h"

namespace tessary::invest {

namespace {

// One still-open piece of the current security.
struct OpenPiece {
  std::string transaction_id;
  std::optional<std::string> time;
  std::int64_t quantity = 0;   // signed, never 0
  std::int64_t entry_e6 = 0;   // 0 without a price
  double cost_per_unit = 0;    // minor units per 10^-8 share
  double commission_per_unit = 0;
  Date date;
};

std::int64_t sign_of(std::int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
using internal::magnitude;

// A split rescales the long pieces; true when it applied.
bool split_pieces(std::deque<OpenPiece>& open, std::int64_t q) {
  if (open.empty()) return false;
  double s = 0;
  for (const OpenPiece& p : open) {
    if (p.quantity <= 0) return false;
    s += static_cast<double>(p.quantity);
  }
  if (s + static_cast<double>(q) <= 0) return false;
  const double f = (s + static_cast<double>(q)) / s;
  for (OpenPiece& p : open) {
    p.quantity = prices::round_saturating(static_cast<double>(p.quantity) * f);
    p.entry_e6 = prices::round_saturating(static_cast<double>(p.entry_e6) / f);
    p.cost_per_unit /= f;
    p.commission_per_unit /= f;
  }
  // A piece that the split rounds to nothing would otherwise stop every later close from moving.
  std::erase_if(open, [](const OpenPiece& p) { return p.quantity == 0; });
  return true;
}

// Shares moved out leave the long pieces, oldest first; nothing is closed. True when it applied.
bool move_out(std::deque<OpenPiece>& open, std::int64_t q) {
  if (q >= 0 || open.empty() || open.front().quantity <= 0) return false;
  std::int64_t r = magnitude(q);
  while (r > 0 && !open.empty() && open.front().quantity > 0) {
    OpenPiece& p = open.front();
    const std::int64_t n = std::min(r, p.quantity);
    p.quantity -= n;
    if (p.quantity == 0) open.pop_front();
    r -= n;
  }
  return true;
}

bool later(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a && b) return *a > *b;
  return a.has_value() && !b.has_value();
}

}  // namespace

std::optional<double> futures_multiplier(const Security& security) {
  return prices::futures_point_value(security.symbol ? *security.symbol : security.name);
}

Result<std::vector<RoundTrip>> round_trips_view(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, account_id));
  ASSIGN_OR_RETURN(std::uint32_t minor, ledger::currency_minor_units(db, account.currency));
  const double scale = std::pow(10.0, static_cast<double>(minor));
  ASSIGN_OR_RETURN(const auto shared_rows, internal::trade_rows(db, account_id));
  const std::vector<internal::TradeRow>& rows = *shared_rows;

  std::vector<RoundTrip> trips;
  std::deque<OpenPiece> open;
  std::optional<Security> security;
  std::optional<double> point_value;
  for (const internal::TradeRow& row : rows) {
    if (row.quantity_e8 == 0) continue;
    if (!security || security->id != row.security_id) {
      open.clear();
      ASSIGN_OR_RETURN(Security s, load_security(db, row.security_id));
      security = std::move(s);
      point_value = futures_multiplier(*security);
    }
    ASSIGN_OR_RETURN(Date date, ledger::parse_date(row.date));
    const TradeKind kind = internal::kind_of_action(row.action);
    const std::int64_t q = row.quantity_e8;
    if (kind == TradeKind::Split && row.amount == 0 && split_pieces(open, q)) continue;
    if (kind == TradeKind::SharesOut && move_out(open, q)) continue;

    const std::int64_t price = row.price_e6.value_or(0);
    const double per_unit = static_cast<double>(row.amount) / static_cast<double>(magnitude(q));
    const double commission_per_unit =
        row.txn_qty >= 1 ? static_cast<double>(row.commission) / static_cast<double>(row.txn_qty) : 0.0;
    std::int64_t r = q;
    while (r != 0) {
      if (!open.empty() && sign_of(open.front().quantity) != sign_of(r)) {
        OpenPiece& lot = open.front();
        const std::int64_t e = std::min(magnitude(lot.quantity), magnitude(r));
        const std::int64_t signed_e = lot.quantity > 0 ? e : -e;
        RoundTrip trip;
        trip.security = *security;
        trip.quantity_e8 = signed_e;
        trip.opened = lot.date;
        trip.closed = date;
        trip.opened_time = lot.time;
        trip.closed_time = row.fill_time;
        trip.open_transaction_id = lot.transaction_id;
        trip.close_transaction_id = row.transaction_id;
        trip.entry_e6 = lot.entry_e6;
        trip.exit_e6 = price;
        trip.multiplier = point_value;
        const double units = static_cast<double>(e);
        if (point_value) {
          trip.result = prices::round_saturating((static_cast<double>(price) - static_cast<double>(lot.entry_e6)) / 1e6 * *point_value *
                                                 (static_cast<double>(signed_e) / 1e8) * scale);
        } else {
          trip.result = prices::round_saturating(-per_unit * units - lot.cost_per_unit * units);
        }
        trip.commission = prices::round_saturating((lot.commission_per_unit + commission_per_unit) * units);
        trips.push_back(std::move(trip));
        lot.quantity += lot.quantity > 0 ? -e : e;
        if (lot.quantity == 0) open.pop_front();
        r += r > 0 ? -e : e;
      } else {
        open.push_back(OpenPiece{row.transaction_id, row.fill_time, r, price, per_unit, commission_per_unit, date});
        break;
      }
    }
  }
  std::stable_sort(trips.begin(), trips.end(), [](const RoundTrip& a, const RoundTrip& b) {
    if (a.closed != b.closed) return a.closed > b.closed;
    if (a.closed_time != b.closed_time) return later(a.closed_time, b.closed_time);
    if (a.opened != b.opened) return a.opened > b.opened;
    return later(a.opened_time, b.opened_time);
  });
  return trips;
}

}  // namespace tessary::invest
