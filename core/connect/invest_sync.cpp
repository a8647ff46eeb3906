// Design notes.
//
// One link's investment download moves through:
//   window worked out from invest_synced_to (or the backfill's day)
//   activity fetched                              (before the savepoint: no write lock waits on it)
//   written inside "connect_invest"               (sync_plaid_investments, ending with sync_state)
//   released and the queue's reinvestments settled, or rolled back with the counts put back
//   holdings replaced                             (only after a clean download)
//
// Invariants:
//   1. invest_synced_to moves only together with the activity it covers (one savepoint).
//   2. Every activity that reaches the register or is judged too old is recorded in imported_ids;
//      only a backfill takes a record without a transaction back.
//   3. Figures are scaled by the minor units of the ledger account they feed, so 1000 yen in a
//      dollar ledger stay 1000.
//   4. The closing upsert adds "investments" to the link's products; it never drops
//      "transactions", which would end the link's bank downloads.
#include "core/connect/invest_sync.h"

#include <cmath>
#include <map>

#include "core/connect/bank.h"
#include "core/connect/fill_match.h"
#include "core/connect/holdings.h"
#include "core/connect/link_accounts.h"
#include "core/connect/link_state.h"
#include "core/connect/plaid_sync.h"
#include "core/connect/queue.h"
#include "core/connect/reinvest.h"
#include "core/connect/sync_state.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"
#include "core/prices/store.h"
#include "core/treasury/symbols.h"

namespace tessary::connect {

namespace {

constexpr const char* kPlaid = "plaid";
constexpr int kFirstRunDaysBack = 90;
constexpr int kOverlapDays = 14;
constexpr int kFirstRunSetAsideDays = 7;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool names(const std::string& subtype, std::string_view word) { return subtype.find(word) != std::string::npos; }

Date shifted(const Date& day, int days) { return Date{std::chrono::sys_days(day) + std::chrono::days(days)}; }

// Phase 1: closing prices of the securities the ledger knows (bonds and Treasuries excepted:
// their quotes are per hundred and come from elsewhere).
Result<void> store_closing_prices(db::LedgerDb& db, const std::vector<plaid::PlaidSecurity>& securities) {
  for (const plaid::PlaidSecurity& s : securities) {
    if (!s.close_price || !s.close_price_as_of) continue;
    if (is_fixed_income(s)) continue;
    ASSIGN_OR_RETURN(std::optional<invest::Security> security, ledger_security_for(db, s));
    if (!security) continue;
    Result<Date> day = ledger::parse_date(*s.close_price_as_of);
    if (!day.ok()) continue;
    if (security->symbol && treasury::parse_treasury_symbol(*security->symbol)) continue;
    TRY(prices::upsert_price(db, security->id, *day, decimal_to_minor_units(*s.close_price, 6), kPlaid));
  }
  return Ok();
}

// What one writing step keeps per ledger account.
struct AccountFacts {
  std::uint32_t minor_units = 0;
  std::optional<Date> cut_off;  // first runs only
};

class InvestWriter {
 public:
  InvestWriter(db::LedgerDb& db, const plaid::PlaidInvestmentHistory& history, std::uint32_t home_minor_units,
               bool first_run, bool backfill, SyncItemResult& result, SyncTotals& totals)
      : db_(db), home_(home_minor_units), first_run_(first_run), backfill_(backfill), result_(result),
        totals_(totals), fetched_at_(ledger::now_stamp()) {
    for (const plaid::PlaidSecurity& s : history.securities) securities_.emplace(s.security_id, &s);
  }

  Result<void> activity(const plaid::PlaidInvestmentTransaction& t) {
    if (ascii_lower(t.type) == "cancel") return Ok();
    ASSIGN_OR_RETURN(std::optional<std::string> account, linked_account_for(db_, t.account_id));
    if (!account) {
      ++result_.unmapped;
      return Ok();
    }
    ASSIGN_OR_RETURN(std::optional<ImportedRecord> imported, read_imported(db_, kPlaid, t.investment_transaction_id));
    if (imported) {
      if (imported->transaction_id || !backfill_) {
        ++result_.already;
        return Ok();
      }
      TRY(db_.execute("DELETE FROM imported_ids WHERE source = ?1 AND native_id = ?2", kPlaid,
                      t.investment_transaction_id));
    }
    ASSIGN_OR_RETURN(const Date date, ledger::parse_date(t.date));
    ASSIGN_OR_RETURN(const AccountFacts* facts, account_facts(*account));
    if (first_run_ && facts->cut_off && date < *facts->cut_off) {
      TRY(record_imported_id(db_, kPlaid, t.investment_transaction_id, std::nullopt));
      ++result_.older;
      return Ok();
    }
    ASSIGN_OR_RETURN(auto waiting, db_.query_opt("SELECT 1 FROM pending_txns WHERE source = ?1 AND native_id = ?2",
                                                 db::read_int0, kPlaid, t.investment_transaction_id));
    if (waiting) return Ok();

    PendingTxn row;
    if (t.security_id) {
      if (auto found = securities_.find(*t.security_id); found != securities_.end()) {
        const plaid::PlaidSecurity& s = *found->second;
        std::optional<invest::Security> known;
        if (s.ticker_symbol) {
          ASSIGN_OR_RETURN(known, invest::find_security_by_symbol(db_, *s.ticker_symbol));
        }
        if (known) {
          row.security = known->name;
        } else if (s.name || s.ticker_symbol) {
          row.security = s.name ? *s.name : *s.ticker_symbol;
        }
        row.symbol = s.ticker_symbol;
      }
    }
    std::optional<std::string> action =
        action_from_activity(t.type, t.subtype, t.quantity, t.amount, row.security.has_value());
    if (!action) return Ok();

    const std::int64_t raw = decimal_to_minor_units(t.amount, facts->minor_units);
    row.amount = raw == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -raw;
    if (t.quantity != 0) row.quantity_e8 = decimal_to_minor_units(std::fabs(t.quantity), 8);
    if (t.price > 0) {
      row.price_e6 = decimal_to_minor_units(t.price, 6);
    } else if (t.amount != 0 && t.quantity != 0) {
      row.price_e6 = decimal_to_minor_units(std::fabs(t.amount / t.quantity), 6);
    }
    if (t.fees) {
      const std::int64_t fees = decimal_to_minor_units(std::fabs(*t.fees), facts->minor_units);
      if (fees > 0) row.fees = fees;
    }
    ASSIGN_OR_RETURN(row.id, ledger::new_id());
    row.source = kPlaid;
    row.native_id = t.investment_transaction_id;
    row.source_account_id = t.account_id;
    row.account_id = *account;
    row.date = t.date;
    row.description = t.name;
    row.fetched_at = fetched_at_;
    row.kind = "invest";
    row.action = std::move(action);

    ASSIGN_OR_RETURN(MatchResult match, match_investment_fills(db_, row, date));
    ASSIGN_OR_RETURN(const bool booked, book_onto_match(db_, match, first_run_, t.investment_transaction_id, *account,
                                                        result_, totals_));
    if (booked) return Ok();
    TRY(ledger::check_posting_in_range(db_, *account, row.amount, std::nullopt));
    row.state = match.state;
    row.match_posting_id = match.posting_id;
    row.match_note = match.note;
    ASSIGN_OR_RETURN(std::int64_t written, upsert_pending_row(db_, row));
    (void)written;
    ++result_.added;
    if (row.state == "unsure") {
      ++totals_.unsure;
    } else {
      ++totals_.new_rows;
    }
    return Ok();
  }

 private:
  Result<const AccountFacts*> account_facts(const std::string& account_id) {
    if (auto it = accounts_.find(account_id); it != accounts_.end()) return &it->second;
    AccountFacts facts;
    facts.minor_units = figure_minor_units(db_, account_id, std::nullopt, home_);
    if (first_run_) {
      ASSIGN_OR_RETURN(std::optional<Date> last, last_posting_date(db_, account_id));
      if (last) facts.cut_off = shifted(*last, -kFirstRunSetAsideDays);
    }
    return &accounts_.emplace(account_id, facts).first->second;
  }

  db::LedgerDb& db_;
  std::uint32_t home_;
  bool first_run_;
  bool backfill_;
  SyncItemResult& result_;
  SyncTotals& totals_;
  std::string fetched_at_;
  std::map<std::string, const plaid::PlaidSecurity*> securities_;
  std::map<std::string, AccountFacts> accounts_;
};

// The stored last day fetched; none without a row, with NULL or with text that is no date.
Result<std::optional<Date>> invest_synced_to(db::LedgerDb& db, std::string_view label) {
  ASSIGN_OR_RETURN(auto stored,
                   db.query_opt("SELECT invest_synced_to FROM sync_state WHERE source = ?1 AND item_label = ?2",
                                db::read_opt_text0, kPlaid, label));
  if (!stored || !*stored) return std::optional<Date>();
  Result<Date> day = ledger::parse_date(**stored);
  if (!day.ok()) return std::optional<Date>();
  return std::optional<Date>(*day);
}

}  // namespace

std::optional<std::string> action_from_activity(std::string_view type, std::string_view subtype, double quantity,
                                                double amount, bool has_security) {
  const std::string t = ascii_lower(type);
  const std::string s = ascii_lower(subtype);
  const char* in_or_out = amount < 0 ? "MiscInc" : "MiscExp";
  if (t == "buy") {
    if (names(s, "cover")) return "CvrShrt";
    if (names(s, "reinvest")) return "ReinvDiv";
    return "Buy";
  }
  if (t == "sell") return names(s, "short") ? "ShtSell" : "Sell";
  if (t == "cash") {
    if (names(s, "dividend")) return has_security ? "Div" : "MiscInc";
    if (names(s, "interest")) return "IntInc";
    if (names(s, "long-term") || names(s, "long term")) return "CGLong";
    if (names(s, "short-term") || names(s, "short term")) return "CGShort";
    if (names(s, "contribution") || names(s, "deposit")) return "XIn";
    if (names(s, "withdrawal") || names(s, "distribution")) return "XOut";
    if (names(s, "tax") || names(s, "fee")) return "MiscExp";
    return in_or_out;
  }
  if (t == "fee") return in_or_out;
  if (t == "transfer") {
    if (quantity > 0) return "ShrsIn";
    if (quantity < 0) return "ShrsOut";
    return amount < 0 ? "XIn" : "XOut";
  }
  if (t == "cancel") return std::nullopt;
  if (quantity > 0) return "Buy";
  if (quantity < 0) return "Sell";
  return in_or_out;
}

Result<void> sync_plaid_investments(db::LedgerDb& db, const plaid::PlaidInvestmentHistory& history,
                                    std::string_view label, std::uint32_t home_minor_units, bool first_run,
                                    bool backfill, const Date& today, SyncItemResult& result, SyncTotals& totals) {
  TRY(store_closing_prices(db, history.securities));
  InvestWriter writer(db, history, home_minor_units, first_run, backfill, result, totals);
  for (const plaid::PlaidInvestmentTransaction& t : history.transactions) TRY(writer.activity(t));
  TRY(add_link_products(db, label, "investments"));
  TRY(db.execute("UPDATE sync_state SET last_run = ?3, last_error = NULL, invest_synced_to = ?4 "
                 "WHERE source = ?1 AND item_label = ?2",
                 kPlaid, label, ledger::now_stamp(), ledger::format_date(today)));
  return Ok();
}

Result<void> run_investment_sync(db::LedgerDb& db, const plaid::PlaidClient& client, std::string_view label,
                                 std::string_view access_token, std::uint32_t home_minor_units,
                                 const std::optional<Date>& start, SyncItemResult& result, SyncTotals& totals) {
  const Date today = ledger::today_local();
  ASSIGN_OR_RETURN(std::optional<Date> synced_to, invest_synced_to(db, label));
  Date from = shifted(today, -kFirstRunDaysBack);
  if (start) {
    from = *start;
  } else if (synced_to) {
    from = shifted(*synced_to, -kOverlapDays);
  }
  const bool first_run = !synced_to && !start;

  plaid::PlaidResult<plaid::PlaidInvestmentHistory> history = plaid::get_investment_transactions(
      client, access_token, ledger::format_date(from), ledger::format_date(today));
  if (!history) {
    note_plaid_failure(history.error(), result);
    return record_sync_run(db, label, result.error);
  }

  const SyncItemResult result_before = result;
  const SyncTotals totals_before = totals;
  ASSIGN_OR_RETURN(const bool outermost, db::open_savepoint(db, "connect_invest"));
  Result<void> written = sync_plaid_investments(db, *history, label, home_minor_units, first_run, start.has_value(),
                                                today, result, totals);
  if (written.ok()) {
    TRY(db::release_savepoint(db, "connect_invest", outermost));
    ASSIGN_OR_RETURN(reinvest::ReinvestCounts settled, reinvest::settle_pending(db));
    (void)settled;
    return Ok();
  }
  TRY(db::roll_back_savepoint(db, "connect_invest", outermost));
  result = result_before;
  totals = totals_before;
  result.error = written.error().display();
  return record_sync_run(db, label, result.error);
}

Result<void> sync_investments_and_holdings(db::LedgerDb& db, const plaid::PlaidClient& client, std::string_view label,
                                           std::string_view access_token, std::uint32_t home_minor_units,
                                           SyncItemResult& result, SyncTotals& totals) {
  TRY(run_investment_sync(db, client, label, access_token, home_minor_units, std::nullopt, result, totals));
  if (result.error) return Ok();
  plaid::PlaidResult<plaid::PlaidHoldings> holdings = plaid::get_holdings(client, access_token);
  if (!holdings) return Ok();  // the holdings of the last good answer stay
  return replace_link_holdings(db, label, holdings->holdings, holdings->securities, home_minor_units);
}

Result<SyncItemResult> backfill(db::LedgerDb& db, const plaid::PlaidClient& client, std::string_view label,
                                std::string_view access_token, const Date& start) {
  ASSIGN_OR_RETURN(const std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(const std::uint32_t home_minor_units, ledger::currency_minor_units(db, home));
  TRY(ledger::prepare_amount_checks(db));
  SyncItemResult result;
  result.label = std::string(label);
  SyncTotals totals;
  TRY(run_investment_sync(db, client, label, access_token, home_minor_units, start, result, totals));
  return result;
}

}  // namespace tessary::connect
