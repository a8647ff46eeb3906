// The allocation view; see alloc/view.h.
#include "core/alloc/view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

#include <sqlite3.h>

#include "core/alloc/classify.h"
#include "core/invest/holdings.h"
#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"
#include "core/prices/symbols.h"
#include "core/rates/exchange.h"
#include "core/retire/settings.h"
#include "core/retire/treatments.h"

namespace tessary::alloc {

namespace {

using i128 = __int128;
constexpr std::int64_t kRateOne = 1000000000;  // a rate of 1 in rate_e9

CoreError overflow() { return CoreError::db("integer overflow"); }

Result<std::int64_t> narrow(i128 v) {
  if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) {
    return overflow();
  }
  return static_cast<std::int64_t>(v);
}

Result<void> add_to(std::int64_t& sum, std::int64_t amount) {
  if (__builtin_add_overflow(sum, amount, &sum)) return overflow();
  return Ok();
}

std::int64_t saturate(i128 v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

i128 pow10(std::uint32_t n) {
  i128 p = 1;
  for (std::uint32_t i = 0; i < n; ++i) p *= 10;
  return p;
}

// Division rounding halves away from zero; REQUIRES: d > 0.
i128 div_round(i128 n, i128 d) {
  const i128 q = n / d;
  const i128 r = n % d;
  if (r * 2 >= d) return q + 1;
  if (r * 2 <= -d) return q - 1;
  return q;
}

// How one counted account's amounts become home amounts.
struct Conversion {
  bool same = false;                  // the account is in the home currency
  std::optional<std::int64_t> rate;   // home -> account, times 10^9; none: counts as 0
  std::uint32_t home_units = 0;       // home decimals
  std::uint32_t account_units = 0;    // account decimals

  Result<std::int64_t> apply(std::int64_t amount) const {
    if (same) return amount;
    if (!rate || *rate <= 0) return std::int64_t{0};
    // Minor units are a currency's few decimals; more than 18 apart cannot come from a real row.
    const std::uint32_t diff =
        home_units > account_units ? home_units - account_units : account_units - home_units;
    if (diff > 18) return overflow();
    i128 numerator = static_cast<i128>(amount) * kRateOne;
    i128 divisor = *rate;
    if (home_units >= account_units) {
      numerator *= pow10(diff);
    } else {
      divisor *= pow10(diff);
    }
    return narrow(div_round(numerator, divisor));
  }
};

bool is_bank_kind(ledger::AccountKind k) {
  using K = ledger::AccountKind;
  return k == K::Checking || k == K::Savings || k == K::Cash;
}
bool is_invest_kind(ledger::AccountKind k) {
  using K = ledger::AccountKind;
  return k == K::Brokerage || k == K::Retirement;
}

// Lower-cased name order: byte order, a name before every longer one it starts.
bool name_before(const std::string& a, const std::string& b) {
  auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  return lower(a) < lower(b);
}

Result<ClassAmounts> add_split(ClassAmounts totals, std::int64_t amount, const Mix& mix) {
  const ClassAmounts parts = split_by_mix(amount, mix);
  for (std::size_t i = 0; i < 4; ++i) TRY(add_to(totals[i], parts[i]));
  return totals;
}

}  // namespace

std::string_view class_name(AssetClass c) {
  switch (c) {
    case AssetClass::Stocks: return "stocks";
    case AssetClass::Bonds: return "bonds";
    case AssetClass::Cash: return "cash";
    case AssetClass::Other: return "other";
  }
  return "other";
}

std::int64_t share_of(const Mix& mix, AssetClass c) {
  switch (c) {
    case AssetClass::Stocks: return mix.stocks_bps;
    case AssetClass::Bonds: return mix.bonds_bps;
    case AssetClass::Cash: return mix.cash_bps;
    case AssetClass::Other: return mix.other_bps;
  }
  return 0;
}

ClassAmounts split_by_mix(std::int64_t amount, const Mix& mix) {
  ClassAmounts parts{};
  i128 rest = amount;
  std::size_t largest = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::int64_t share = share_of(mix, kClasses[i]);
    const i128 part = (static_cast<i128>(amount) * share + 5000) / 10000;
    parts[i] = saturate(part);
    rest -= parts[i];
    if (share >= share_of(mix, kClasses[largest])) largest = i;  // the later class wins a tie
  }
  if (rest != 0) parts[largest] = saturate(static_cast<i128>(parts[largest]) + rest);
  return parts;
}

double age_on(const Date& birth_date, const Date& today) {
  const auto days = (std::chrono::sys_days(today) - std::chrono::sys_days(birth_date)).count();
  return std::round(static_cast<double>(days) / 365.25 * 10.0) / 10.0;
}

Mix target_mix(const Target& t, const std::optional<double>& age) {
  Mix mix;
  if (t.mode == "age" && age) {
    const double stocks = std::round((static_cast<double>(t.age_rule) - *age) * 100.0);
    mix.stocks_bps = std::clamp<std::int64_t>(prices::round_saturating(stocks), 2000, 9500);
  } else {
    // The stored shares stand in. Mode "age" stores them unchecked, so they are kept to a mix
    // that adds up: otherwise targets could sum past 100 % and never be met.
    mix.stocks_bps = std::clamp<std::int64_t>(t.stocks_bps, 0, 10000);
  }
  mix.cash_bps = std::clamp<std::int64_t>(t.cash_bps, 0, 10000 - mix.stocks_bps);
  mix.bonds_bps = 10000 - mix.stocks_bps - mix.cash_bps;
  return mix;
}

std::vector<AllocationClass> class_lines(const ClassAmounts& totals, std::int64_t total, const Mix& mix,
                                         const ClassAmounts& target_values) {
  std::vector<AllocationClass> out;
  for (std::size_t i = 0; i < 4; ++i) {
    AllocationClass c;
    c.class_name = std::string(class_name(kClasses[i]));
    c.value = totals[i];
    if (total >= 1) {
      c.pct_bps = saturate((static_cast<i128>(c.value) * 10000 + total / 2) / total);
    }
    c.target_bps = share_of(mix, kClasses[i]);
    c.target_value = target_values[i];
    c.gap = saturate(static_cast<i128>(c.target_value) - c.value);
    out.push_back(std::move(c));
  }
  return out;
}

Result<AllocationView> build_allocation(db::LedgerDb& db, const Date& today) {
  // The cash and holdings of every counted account are read on each call; the connection's memos
  // keep them between calls until a posting, trade or price of theirs changes (the holdings' memo
  // can only start outside a transaction).
  if (sqlite3_get_autocommit(db.raw())) TRY(invest::prepare_holdings_memo(db));
  AllocationView view;
  ASSIGN_OR_RETURN(view.home_currency, ledger::home_currency(db));
  ASSIGN_OR_RETURN(const std::uint32_t home_units, ledger::currency_minor_units(db, view.home_currency));
  ASSIGN_OR_RETURN(view.target, load_target(db));
  ASSIGN_OR_RETURN(const retire::Settings settings, retire::load_settings(db));
  if (settings.birth_date) view.age = age_on(*settings.birth_date, today);
  view.target_mix = target_mix(view.target, view.age);

  ASSIGN_OR_RETURN(const auto security_mixes, load_security_mixes(db));
  ASSIGN_OR_RETURN(const auto account_mixes, load_account_mixes(db));
  ASSIGN_OR_RETURN(const auto planned, retire::load_treatments(db, false));
  const std::unordered_set<std::string> counted(planned.begin(), planned.end());
  ASSIGN_OR_RETURN(const auto accounts, ledger::list_accounts(db));

  std::map<std::string, AllocationLine> by_security;
  for (const ledger::LedgerAccount& account : accounts) {
    if (!counted.contains(account.id)) continue;
    const bool invest = is_invest_kind(account.kind);
    if (!invest && !(view.target.include_bank && is_bank_kind(account.kind))) continue;
    const bool sheltered = account.kind == ledger::AccountKind::Retirement;

    Conversion conv;
    conv.home_units = home_units;
    ASSIGN_OR_RETURN(conv.account_units, ledger::currency_minor_units(db, account.currency));
    conv.same = account.currency == view.home_currency;
    if (!conv.same) {
      ASSIGN_OR_RETURN(auto rate, rates::rate_on(db, view.home_currency, account.currency, today));
      if (rate) conv.rate = rate->rate_e9;
    }

    AllocationCash cash;
    cash.account_id = account.id;
    cash.account_name = account.name;
    cash.kind = account.kind;
    cash.sheltered = sheltered;
    std::int64_t raw_cash = 0;
    if (invest) {
      ASSIGN_OR_RETURN(raw_cash, ledger::investment_cash(db, account.id));
    } else {
      ASSIGN_OR_RETURN(raw_cash, ledger::account_total(db, account.id));
    }
    ASSIGN_OR_RETURN(cash.value, conv.apply(raw_cash));
    if (auto it = account_mixes.find(account.id); it != account_mixes.end()) {
      cash.mix = it->second;
      cash.chosen = true;
    }
    view.cash.push_back(std::move(cash));
    if (!invest) continue;

    ASSIGN_OR_RETURN(const auto held, invest::holdings(db, account.id, today));
    for (const invest::Holding& h : held) {
      if (h.quantity_e8 == 0 || h.multiplier) continue;  // closed positions; contracts count by cash
      ASSIGN_OR_RETURN(const std::int64_t value, conv.apply(h.market_value.value_or(h.cost_basis)));
      if (!h.market_value) TRY(add_to(view.unpriced, value));
      auto [it, made] = by_security.try_emplace(h.security.id);
      AllocationLine& line = it->second;
      if (made) {
        line.security_id = h.security.id;
        line.name = h.security.name;
        line.symbol = h.security.symbol;
        line.kind = h.security.kind;
        if (auto m = security_mixes.find(h.security.id); m != security_mixes.end()) {
          line.mix = m->second;
          line.chosen = true;
        } else {
          std::optional<std::string_view> kind, symbol;
          if (h.security.kind) kind = *h.security.kind;
          if (h.security.symbol) symbol = *h.security.symbol;
          line.mix = classify_security(kind, h.security.name, symbol, today);
        }
      }
      TRY(add_to(line.value, value));
      if (!h.market_value) line.unpriced = true;
      line.accounts.push_back(AllocationHolding{account.id, account.name, sheltered, value});
    }
  }

  for (auto& [id, line] : by_security) view.lines.push_back(std::move(line));
  std::stable_sort(view.lines.begin(), view.lines.end(), [](const AllocationLine& a, const AllocationLine& b) {
    if (a.value != b.value) return a.value > b.value;
    return name_before(a.name, b.name);
  });

  ClassAmounts totals{};
  for (const AllocationLine& line : view.lines) {
    ASSIGN_OR_RETURN(totals, add_split(totals, line.value, line.mix));
  }
  for (const AllocationCash& cash : view.cash) {
    ASSIGN_OR_RETURN(totals, add_split(totals, cash.value, cash.mix));
  }
  for (std::int64_t part : totals) TRY(add_to(view.total, part));

  const ClassAmounts target_values = view.total >= 1 ? split_by_mix(view.total, view.target_mix) : ClassAmounts{};
  view.classes = class_lines(totals, view.total, view.target_mix, target_values);
  view.within_band = view.total < 1 || std::all_of(view.classes.begin(), view.classes.end(), [&](const auto& c) {
                       const i128 d = static_cast<i128>(c.pct_bps) - c.target_bps;
                       return (d < 0 ? -d : d) <= view.target.band_bps;
                     });
  if (!view.within_band) {
    const i128 floor_amount = 50 * pow10(home_units);
    const std::int64_t minimum = saturate(std::max<i128>(view.total / 500, floor_amount));
    view.moves = suggest_moves(view.classes, view.lines, view.cash, minimum);
  }
  return view;
}

}  // namespace tessary::alloc
