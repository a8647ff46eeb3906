// The broker activity import. Steps of one run (import_flex_statements), each finished before the
// next begins; the first failure ends the run and leaves what was written:
//   1. opening commissions: FIFO over all trades in hand, per account, currency and symbol;
//   2. link rows for pairs seen for the first time (an account is proposed when exactly one fits);
//   3. balances of the linked accounts; 4. futures mark prices;
//   5. queue rows: trades, then transfers, then cash lines of each statement, each written once
//      (a native id already imported or waiting counts as already there).
#include "core/connect/ibkr/import.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <unordered_map>

#include "core/connect/cash_match.h"
#include "core/connect/fill_match.h"
#include "core/connect/ibkr/rows.h"
#include "core/connect/queue.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/money/amounts.h"
#include "core/prices/store.h"

namespace tessary::connect::ibkr {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_futures(std::string_view category) {
  const std::string c = upper(category);
  return c == "FUT" || c == "FOP";
}

bool is_sell(const FlexTrade& t) { return upper(t.buySell).rfind("SELL", 0) == 0 || t.quantity < 0; }

// ---- step 1: opening commissions ----

struct OpenEntry {
  double quantity;    // signed, still open
  double per_unit;    // commission per unit of the opening
};

// tradeID -> commission of the opening entries the trade closed.
std::unordered_map<std::string, double> opening_commissions(const std::vector<FlexStatement>& statements) {
  std::vector<const FlexTrade*> trades;
  for (const FlexStatement& s : statements) {
    for (const FlexTrade& t : s.trades) trades.push_back(&t);
  }
  std::stable_sort(trades.begin(), trades.end(), [](const FlexTrade* a, const FlexTrade* b) {
    if (a->date != b->date) return a->date < b->date;
    if (a->time != b->time) return a->time < b->time;  // no time sorts first
    return a->tradeID < b->tradeID;
  });
  std::unordered_map<std::string, std::deque<OpenEntry>> open;
  std::unordered_map<std::string, double> closed;
  for (const FlexTrade* t : trades) {
    if (t->quantity == 0) continue;
    // Per unit of the absolute quantity: a short opening keeps a positive rate, so covering it
    // carries its commission like the closing sell of a long.
    const double per_unit = std::fabs(t->ibCommission) / std::fabs(t->quantity);
    double r = t->quantity;
    double s = 0;
    auto& queue = open[t->accountId + ":" + t->currency + ":" + t->symbol];
    while (!queue.empty() && r != 0 && (queue.front().quantity > 0) != (r > 0)) {
      OpenEntry& e = queue.front();
      const double m = std::min(std::fabs(e.quantity), std::fabs(r));
      s += e.per_unit * m;
      e.quantity += e.quantity > 0 ? -m : m;
      if (e.quantity == 0) queue.pop_front();
      r += r > 0 ? -m : m;
    }
    if (s > 0) closed[t->tradeID] = s;
    if (r != 0) queue.push_back(OpenEntry{r, per_unit});
  }
  return closed;
}

// ---- step 2: link rows ----

Result<void> ensure_link_rows(db::LedgerDb& db, const std::vector<AccountPair>& pairs) {
  for (const AccountPair& p : pairs) {
    const std::string said = source_account_id(p.account_id, p.currency);
    ASSIGN_OR_RETURN(auto exists, db.query_opt("SELECT 1 FROM link_accounts WHERE source = ?1 AND source_account_id = ?2",
                                               db::read_int0, kSource, said));
    if (exists) continue;
    ASSIGN_OR_RETURN(auto candidates,
                     db.query_all("SELECT id FROM accounts WHERE kind IN ('brokerage', 'retirement') AND currency = ?1 "
                                  "AND lower(name) LIKE 'ibkr%' AND closed = 0 LIMIT 2",
                                  db::read_text0, p.currency));
    std::optional<std::string> chosen;
    if (candidates.size() == 1) chosen = candidates[0];
    TRY(db.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, mask, subtype, account_id, "
                   "enabled) VALUES (?1, 'ibkr', ?2, ?3, NULL, 'brokerage', ?4, ?5)",
                   kSource, said, "IBKR " + p.account_id + " " + p.currency, chosen, chosen.has_value()));
  }
  return Ok();
}

// ---- step 5: queue rows ----

struct Run {
  db::LedgerDb& db;
  std::string fetched_at;
  std::unordered_map<std::string, double> opening;
  ActivityImportCounts counts;
};

// The linked account and money scale of a pair, or none (counted unmapped); none too when the
// native id is already imported or waiting (counted already).
struct Target {
  std::string account_id;
  double scale = 1;
};

Result<std::optional<Target>> target_of(Run& run, const std::string& account, const std::string& currency,
                                        const std::string& native_id) {
  ASSIGN_OR_RETURN(auto linked, linked_account_id(run.db, account, currency));
  if (!linked) {
    ++run.counts.unmapped;
    return std::optional<Target>();
  }
  ASSIGN_OR_RETURN(const double scale, account_money_scale(run.db, *linked));
  ASSIGN_OR_RETURN(const bool imported, is_imported(run.db, kSource, native_id));
  bool waiting = false;
  if (!imported) {
    ASSIGN_OR_RETURN(waiting, pending_row_exists(run.db, native_id));
  }
  if (imported || waiting) {
    ++run.counts.already;
    return std::optional<Target>();
  }
  return std::optional<Target>(Target{*linked, scale});
}

Result<PendingTxn> base_row(Run& run, const Target& target, const std::string& native_id, const std::string& account,
                            const std::string& currency, const Date& date) {
  PendingTxn row;
  ASSIGN_OR_RETURN(row.id, ledger::new_id());
  row.source = std::string(kSource);
  row.native_id = native_id;
  row.source_account_id = source_account_id(account, currency);
  row.account_id = target.account_id;
  row.date = ledger::format_date(date);
  row.state = "new";
  row.fetched_at = run.fetched_at;
  return row;
}

// Judges and writes the row. `investment`: the fill matcher, else the cash matcher.
Result<void> write_row(Run& run, PendingTxn& row, const Date& date, bool investment) {
  TRY(ledger::check_posting_in_range(run.db, row.account_id, row.amount, std::nullopt));
  MatchResult match;
  if (investment) {
    ASSIGN_OR_RETURN(match, match_investment_fills(run.db, row, date));
  } else {
    ASSIGN_OR_RETURN(match, match_cash_pending(run.db, row.account_id, date, row.amount, row.description));
  }
  row.state = match.state;
  row.match_posting_id = match.posting_id;
  row.match_note = match.note;
  TRY(insert_flex_pending_row(run.db, row));
  return Ok();
}

Result<void> import_trade(Run& run, const FlexTrade& t) {
  const std::string native_id = "trade:" + t.tradeID;
  ASSIGN_OR_RETURN(auto target, target_of(run, t.accountId, t.currency, native_id));
  if (!target) return Ok();
  const std::int64_t quantity_e8 = to_units(std::fabs(t.quantity), kQuantityScale);
  if (quantity_e8 == 0) return Ok();
  ASSIGN_OR_RETURN(PendingTxn row, base_row(run, *target, native_id, t.accountId, t.currency, t.date));
  const bool sell = is_sell(t);
  const bool futures = is_futures(t.assetCategory);
  row.kind = "invest";
  row.description = trade_description(t);
  row.price_e6 = to_units(t.tradePrice, kPriceScale);
  row.fees = to_units(std::fabs(t.ibCommission), target->scale);
  row.symbol = t.symbol;
  row.security = security_name_for(run.db, t.symbol, futures || t.description.empty() ? t.symbol : t.description);
  if (futures) {
    double amount = 0;
    if (t.fifoPnlRealized != 0) {
      const auto it = run.opening.find(t.tradeID);
      amount = t.fifoPnlRealized + std::fabs(t.ibCommission) + (it != run.opening.end() ? it->second : 0);
    }
    row.amount = to_units(amount, target->scale);
    row.quantity_e8 = sell ? -quantity_e8 : quantity_e8;
    row.action = "FutFill";
  } else {
    row.amount = to_units(t.netCash, target->scale);
    row.quantity_e8 = quantity_e8;
    const std::string oc = upper(t.openCloseIndicator);
    const bool opens = oc.find('O') != std::string::npos;
    const bool closes = oc.find('C') != std::string::npos;
    if (sell) {
      row.action = opens ? "ShtSell" : "Sell";
    } else {
      row.action = closes && !opens ? "CvrShrt" : "Buy";
    }
  }
  TRY(write_row(run, row, t.date, true));
  if (!t.ibOrderID.empty()) {
    TRY(run.db.execute("INSERT OR REPLACE INTO fill_orders(source, native_id, order_id) VALUES (?1, ?2, ?3)", kSource,
                       native_id, t.ibOrderID));
  }
  ++run.counts.added;
  return Ok();
}

Result<void> import_transfer(Run& run, const FlexTransfer& t) {
  const std::string native_id = "transfer:" + t.transactionID;
  ASSIGN_OR_RETURN(auto target, target_of(run, t.accountId, t.currency, native_id));
  if (!target) return Ok();
  const bool position = t.quantity != 0 && !t.symbol.empty();
  if (!position && t.cashTransfer == 0) return Ok();
  ASSIGN_OR_RETURN(PendingTxn row, base_row(run, *target, native_id, t.accountId, t.currency, t.date));
  const bool out = t.quantity < 0 || (t.quantity >= 0 && t.cashTransfer < 0);
  row.description = std::string(ledger::trim_text((out ? std::string("Transfer out") : std::string("Transfer in")) +
                                                  " " + t.description));
  row.payee = std::string(kPayee);
  if (position) {
    row.kind = "invest";
    row.amount = to_units(std::fabs(t.positionAmount), target->scale);
    row.action = t.quantity > 0 ? "ShrsIn" : "ShrsOut";
    row.quantity_e8 = to_units(std::fabs(t.quantity), kQuantityScale);
    row.symbol = t.symbol;
    row.security = security_name_for(run.db, t.symbol, t.symbol);
  } else {
    row.kind = "cash";
    row.amount = to_units(t.cashTransfer, target->scale);
  }
  TRY(write_row(run, row, t.date, position));
  ++run.counts.added;
  return Ok();
}

Result<void> import_cash(Run& run, const FlexCash& c) {
  const std::string native_id = "cash:" + c.transactionID;
  ASSIGN_OR_RETURN(auto target, target_of(run, c.accountId, c.currency, native_id));
  if (!target) return Ok();
  const std::string type = lower(c.type);
  if (type.find("accrual") != std::string::npos || type.find("position transfer") != std::string::npos) return Ok();
  const std::int64_t amount = to_units(c.amount, target->scale);
  if (amount == 0) return Ok();
  ASSIGN_OR_RETURN(PendingTxn row, base_row(run, *target, native_id, c.accountId, c.currency, c.date));
  row.amount = amount;
  row.description = c.description.empty() ? c.type : c.description;
  row.payee = std::string(kPayee);
  const bool dividend = type.find("dividend") != std::string::npos && type.find("withholding") == std::string::npos;
  if (dividend) {
    row.kind = "invest";
    row.action = "Div";
    if (!c.symbol.empty()) {
      row.security = c.symbol;
      row.symbol = c.symbol;
    }
  } else {
    row.kind = "cash";
    ASSIGN_OR_RETURN(row.category_id, category_for_cash_type(run.db, c.type));
  }
  TRY(write_row(run, row, c.date, false));
  ++run.counts.added;
  return Ok();
}

// 23:59:00 local time of `date` as UTC RFC 3339; none when that local time does not exist.
std::optional<std::string> end_of_day_utc(const Date& date) {
  std::tm local{};
  local.tm_year = static_cast<int>(date.year()) - 1900;
  local.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  local.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  // mktime moves a time the clock skips; such a day has no 23:59 of its own.
  std::tm back{};
  if (!localtime_r(&t, &back) || back.tm_hour != 23 || back.tm_min != 59 || back.tm_mday != local.tm_mday) {
    return std::nullopt;
  }
  std::tm utc{};
  if (!gmtime_r(&t, &utc)) return std::nullopt;
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
  return std::string(buf);
}

}  // namespace

std::vector<AccountPair> account_pairs(const std::vector<FlexStatement>& statements) {
  std::vector<AccountPair> pairs;
  auto add = [&](const std::string& account, const std::string& currency) {
    AccountPair p{account, currency};
    if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(std::move(p));
  };
  for (const FlexStatement& s : statements) {
    for (const FlexTrade& t : s.trades) add(t.accountId, t.currency);
    for (const FlexCash& c : s.cash) add(c.accountId, c.currency);
  }
  for (const FlexStatement& s : statements) {
    for (const FlexTransfer& t : s.transfers) add(t.accountId, t.currency);
  }
  return pairs;
}

Result<void> update_link_balances(db::LedgerDb& db, const std::vector<FlexStatement>& statements,
                                  const std::vector<AccountPair>& accounts) {
  for (const FlexStatement& s : statements) {
    for (const FlexCashBalance& b : s.balances) {
      std::string currency = b.currency;
      if (currency.empty()) {
        // The base summary row stands for the account's one currency, when it has only one.
        const AccountPair* only = nullptr;
        int count = 0;
        for (const AccountPair& p : accounts) {
          if (p.account_id == b.accountId) {
            only = &p;
            ++count;
          }
        }
        if (count != 1) continue;
        currency = only->currency;
      }
      ASSIGN_OR_RETURN(auto linked, linked_account_id(db, b.accountId, currency));
      if (!linked) continue;
      ASSIGN_OR_RETURN(const double scale, account_money_scale(db, *linked));
      std::optional<std::string> as_of;
      if (b.date) as_of = end_of_day_utc(*b.date);
      if (!as_of) as_of = ledger::now_stamp();
      const std::int64_t available = to_units(b.endingCash, scale);
      const std::int64_t current = b.nav ? to_units(*b.nav, scale) : available;
      TRY(db.execute("UPDATE link_accounts SET bank_type = 'brokerage', bank_current = ?3, bank_available = ?4, "
                     "bank_currency = ?5, bank_as_of = ?6 WHERE source = ?1 AND source_account_id = ?2",
                     kSource, source_account_id(b.accountId, currency), current, available, currency, *as_of));
    }
  }
  return Ok();
}

Result<void> upsert_mark_prices(db::LedgerDb& db, const std::vector<FlexStatement>& statements) {
  for (const FlexStatement& s : statements) {
    for (const FlexPosition& p : s.positions) {
      if (!is_futures(p.assetCategory) || !(p.markPrice > 0)) continue;
      const std::string_view symbol = trim_ascii(p.symbol);
      if (symbol.empty()) continue;
      ASSIGN_OR_RETURN(auto security, invest::find_security_by_symbol(db, symbol));
      if (!security || !p.reportDate) continue;
      TRY(prices::upsert_price(db, security->id, *p.reportDate, to_units(p.markPrice, kPriceScale), "ibkr-mark"));
    }
  }
  return Ok();
}

std::string trade_description(const FlexTrade& t) {
  std::string text = std::string(is_sell(t) ? "Sold" : "Bought") + " " + plain_number(std::fabs(t.quantity)) + " " +
                     t.symbol + " @ " + plain_number(t.tradePrice);
  if (!t.description.empty()) text += " · " + t.description;
  if (t.time) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.time->hour, t.time->minute, t.time->second);
    text += " · " + std::string(buf) + " ET";
  }
  return text;
}

Result<ActivityImportCounts> import_flex_statements(db::LedgerDb& db, const std::vector<FlexStatement>& statements) {
  TRY(ledger::prepare_amount_checks(db));
  Run run{db, "", opening_commissions(statements), {}};
  const std::vector<AccountPair> pairs = account_pairs(statements);
  TRY(ensure_link_rows(db, pairs));
  TRY(update_link_balances(db, statements, pairs));
  TRY(upsert_mark_prices(db, statements));
  run.fetched_at = ledger::now_stamp();
  for (const FlexStatement& s : statements) {
    for (const FlexTrade& t : s.trades) TRY(import_trade(run, t));
    for (const FlexTransfer& t : s.transfers) TRY(import_transfer(run, t));
    for (const FlexCash& c : s.cash) TRY(import_cash(run, c));
  }
  return run.counts;
}

}  // namespace tessary::connect::ibkr
