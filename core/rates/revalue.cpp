// The revaluation of home-currency amounts, and the balancing of imported transactions across
// currencies with the equity account "Currency Exchange".
//
// How one transaction is revalued (revalue_transaction), posting by posting in seq order; the
// first case that fits applies:
//
//   posting                                    counted in the sum as   written
//   a. the "Currency Exchange" posting         its amount              -
//   b. on an account in the home currency      its amount              - (entered lines noted)
//   c. rate kind "fixed"                       its home amount         -
//   d. otherwise, a rate exists                amount / rate           home_amount, when changed
//      otherwise, no rate at all               its home amount         - (missing_rate + 1)
//
// Then, unless a rate was missing (or nothing changed and the caller did not force it), what the
// sum leaves over is balanced:
//   1. sum zero: a "Currency Exchange" posting whose amount is zero is deleted;
//   2. entered lines present: they are squared (square_entered_lines) and keep their figures;
//      beside a "Currency Exchange" posting (a transfer whose two sides were given in their own
//      currencies) each takes its figure converted and that posting takes the rest, as the
//      lines are not what the two sides left over (convert_entered_lines);
//   3. otherwise the "Currency Exchange" posting takes -sum (created when missing).
// Afterwards every posting's home value (amount at home, else home_amount) adds up to zero.
#include <sqlite3.h>

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/foreign_split/split.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/rows.h"
#include "core/money/amounts.h"
#include "core/rates/exchange.h"

namespace tessary::rates {

namespace {

bool is_category_or_equity(std::string_view kind) {
  return kind == "income" || kind == "expense" || kind == "equity";
}

bool is_exchange_posting(std::string_view kind, std::string_view name) {
  return kind == "equity" && name == kCurrencyExchange;
}

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// The minor units of `code`, read once per call and kept in `cache`.
// NotFound "currency {code}" when the currency has no row.
Result<std::uint32_t> cached_minor_units(db::LedgerDb& db, MinorUnitsCache& cache, const std::string& code) {
  if (auto found = cache.find(code); found != cache.end()) return found->second;
  ASSIGN_OR_RETURN(std::uint32_t units, ledger::currency_minor_units(db, code));
  cache.emplace(code, units);
  return units;
}

// A home-currency category line that keeps its figure as entered in a foreign currency.
struct EnteredLine {
  std::string id;                 // the posting
  std::int64_t amount = 0;        // stored amount, home minor units
  std::int64_t entered_amount = 0;  // the figure as entered, minor units of entered_currency
  std::string entered_currency;   // the currency it was entered in
};

// The rate and decimals found for each foreign currency of the transaction being revalued; a
// later posting of the same currency replaces an earlier one's entry.
struct FoundRate {
  std::int64_t rate_e9 = 0;     // the rate of the posting's day
  std::uint32_t decimals = 0;   // minor units of that currency
};
using RateMap = std::unordered_map<std::string, FoundRate>;
constexpr std::int64_t kParRate = 1000000000;  // 10^9: one unit buys one unit

// The index, among `candidates`, whose value has the largest magnitude; the last among equals.
// REQUIRES: candidates is not empty.
std::size_t largest_last(const std::vector<std::int64_t>& values, const std::vector<std::size_t>& candidates) {
  assert(!candidates.empty());
  std::size_t best = candidates.front();
  for (std::size_t i : candidates) {
    if (magnitude(values[i]) >= magnitude(values[best])) best = i;
  }
  return best;
}

// Rewrites the entered lines so that the transaction sums to zero while each line converted from
// its entered figure keeps that figure:
//   T  = (stored lines) - sum            what the lines must come to
//   R  = T - (converted lines)           what the unconverted lines must come to
// With every line converted, R (usually a rounding cent or zero) goes to the largest converted
// line. Otherwise R is shared among the unconverted lines in proportion to their stored amounts
// (truncated), and what the truncation leaves goes to the largest of them. Only lines whose
// amount changed are written.
Result<void> square_entered_lines(db::LedgerDb& db, const std::vector<EnteredLine>& lines, const RateMap& rates,
                                  std::uint32_t home_decimals, std::int64_t sum) {
  assert(!lines.empty());
  std::int64_t stored_total = 0;
  for (const EnteredLine& line : lines) stored_total += line.amount;
  const std::int64_t target = stored_total - sum;

  std::vector<std::int64_t> fresh(lines.size());
  std::vector<std::size_t> converted;
  std::vector<std::size_t> unconverted;
  std::int64_t converted_total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto rate = rates.find(lines[i].entered_currency);
    if (rate == rates.end()) {
      fresh[i] = lines[i].amount;
      unconverted.push_back(i);
      continue;
    }
    fresh[i] = convert_div(lines[i].entered_amount, rate->second.decimals, home_decimals, rate->second.rate_e9);
    converted_total += fresh[i];
    converted.push_back(i);
  }
  const std::int64_t rest = target - converted_total;

  if (unconverted.empty()) {
    if (rest != 0) fresh[largest_last(fresh, converted)] += rest;
  } else {
    std::vector<std::int64_t> stored(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) stored[i] = lines[i].amount;
    std::int64_t unconverted_stored = 0;
    for (std::size_t i : unconverted) unconverted_stored += lines[i].amount;
    if (unconverted_stored != 0) {
      for (std::size_t i : unconverted) {
        const __int128 share = static_cast<__int128>(rest) * lines[i].amount / unconverted_stored;
        fresh[i] = static_cast<std::int64_t>(share);
      }
    }
    std::int64_t shared = 0;
    for (std::size_t i : unconverted) shared += fresh[i];
    fresh[largest_last(stored, unconverted)] += rest - shared;
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (fresh[i] == lines[i].amount) continue;
    TRY(db.execute("UPDATE postings SET amount = ?2 WHERE id = ?1", lines[i].id, fresh[i]));
  }
  return Ok();
}

// Gives each entered line whose currency has a rate its figure converted, and the transaction's
// "Currency Exchange" posting `exchange_id` what the lines then leave of `sum` (deleted at zero).
Result<void> convert_entered_lines(db::LedgerDb& db, const std::vector<EnteredLine>& lines, const RateMap& rates,
                                   std::uint32_t home_decimals, std::int64_t sum, const std::string& exchange_id) {
  std::int64_t left = sum;
  for (const EnteredLine& line : lines) {
    const auto rate = rates.find(line.entered_currency);
    if (rate == rates.end()) continue;
    const std::int64_t fresh =
        convert_div(line.entered_amount, rate->second.decimals, home_decimals, rate->second.rate_e9);
    if (fresh == line.amount) continue;
    TRY(db.execute("UPDATE postings SET amount = ?2 WHERE id = ?1", line.id, fresh));
    left += fresh - line.amount;
  }
  TRY(db.execute("UPDATE postings SET amount = amount + ?2 WHERE id = ?1", exchange_id, -left));
  TRY(db.execute("DELETE FROM postings WHERE id = ?1 AND amount = 0", exchange_id));
  return Ok();
}

// Appends a "Currency Exchange" posting of `amount` (home currency, open, no memo) to the
// transaction, creating the account when the ledger has none yet.
Result<void> insert_exchange_posting(db::LedgerDb& db, const std::string& transaction_id, const std::string& date,
                                     std::int64_t amount) {
  ASSIGN_OR_RETURN(std::string account_id,
                   ledger::ensure_account(db, kCurrencyExchange, ledger::AccountKind::Equity));
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  ASSIGN_OR_RETURN(std::int64_t seq, ledger::next_posting_seq(db, transaction_id));
  TRY(db.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '')",
                 id, transaction_id, account_id, seq, date, amount));
  return Ok();
}

constexpr const char* kRevaluePostingsSql =
    "SELECT po.id, po.amount, po.home_amount, po.rate_kind, po.date, a.currency, a.kind, a.name, "
    "po.entered_amount, po.entered_currency FROM postings po JOIN accounts a ON a.id = po.account_id "
    "WHERE po.transaction_id = ?1 ORDER BY po.seq";

Result<void> revalue_single(db::LedgerDb& db, const std::string& home, std::uint32_t home_decimals,
                            MinorUnitsCache& cache, RevalueSummary& summary, const std::string& transaction_id,
                            bool force) {
  ASSIGN_OR_RETURN(std::vector<RevaluePostingRow> rows,
                   db.query_all(kRevaluePostingsSql, read_revalue_row, transaction_id));
  std::int64_t sum = 0;
  bool changed = false;
  bool missing = false;
  std::optional<std::string> exchange_id;
  std::vector<EnteredLine> lines;
  // A figure entered in the home currency itself (an account moved back home) converts at par.
  RateMap found_rates{{home, FoundRate{kParRate, home_decimals}}};

  for (const RevaluePostingRow& row : rows) {
    if (is_exchange_posting(row.kind, row.name)) {
      exchange_id = row.id;  // of several, the last in seq order is the one used
      sum += row.amount;
      continue;
    }
    if (row.currency == home) {
      sum += row.amount;
      if (is_category_or_equity(row.kind) && row.entered_amount && row.entered_currency)
        lines.push_back(EnteredLine{row.id, row.amount, *row.entered_amount, *row.entered_currency});
      continue;
    }
    if (row.rate_kind == "fixed") {
      sum += row.home_amount.value_or(row.amount);
      continue;
    }
    ASSIGN_OR_RETURN(std::uint32_t decimals, cached_minor_units(db, cache, row.currency));
    ASSIGN_OR_RETURN(Date day, ledger::parse_date(row.date));
    ASSIGN_OR_RETURN(std::optional<DatedRate> rate, rate_on(db, home, row.currency, day));
    if (!rate) {
      ++summary.missing_rate;
      missing = true;
      sum += row.home_amount.value_or(row.amount);
      continue;
    }
    found_rates[row.currency] = FoundRate{rate->rate_e9, decimals};
    const std::int64_t value = convert_div(row.amount, decimals, home_decimals, rate->rate_e9);
    if (row.home_amount != value) {
      TRY(db.execute("UPDATE postings SET home_amount = ?2 WHERE id = ?1", row.id, value));
      changed = true;
    }
    ++summary.postings_valued;
    sum += value;
  }

  // A transaction that still holds a placeholder cannot be balanced yet: booking the
  // placeholder's difference to Currency Exchange would only have to be undone later.
  if (missing || (!force && !changed)) return Ok();
  if (changed || sum != 0) ++summary.transactions_touched;
  if (sum == 0) {
    if (exchange_id) TRY(db.execute("DELETE FROM postings WHERE id = ?1 AND amount = 0", *exchange_id));
    return Ok();
  }
  if (!lines.empty()) {
    if (exchange_id) return convert_entered_lines(db, lines, found_rates, home_decimals, sum, *exchange_id);
    return square_entered_lines(db, lines, found_rates, home_decimals, sum);
  }
  if (exchange_id) {
    TRY(db.execute("UPDATE postings SET amount = amount + ?2 WHERE id = ?1", *exchange_id, -sum));
    // Brought to zero (an account back in the currency it was entered in): the line goes, as it
    // does when the sum was zero from the start.
    TRY(db.execute("DELETE FROM postings WHERE id = ?1 AND amount = 0", *exchange_id));
    return Ok();
  }
  // rows is not empty here: an empty transaction sums to zero.
  return insert_exchange_posting(db, transaction_id, rows.front().date, -sum);
}

}  // namespace

Result<void> revalue_transaction(db::LedgerDb& db, const std::string& home, std::uint32_t home_decimals,
                                 MinorUnitsCache& cache, RevalueSummary& summary,
                                 const std::vector<std::string>& transaction_ids, bool force) {
  for (const std::string& id : transaction_ids) {
    const std::int64_t changes_before = sqlite3_total_changes64(db.raw());
    TRY(revalue_single(db, home, home_decimals, cache, summary, id, force));
    if (sqlite3_total_changes64(db.raw()) != changes_before) TRY(ledger::check_transaction_in_range(db, id));
  }
  return Ok();
}

Result<RevalueSummary> revalue_one(db::LedgerDb& db, const std::string& transaction_id) {
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(std::uint32_t home_decimals, ledger::currency_minor_units(db, home));
  MinorUnitsCache cache;
  RevalueSummary summary;
  TRY(ledger::prepare_amount_checks(db));
  TRY(db::with_savepoint(db, "revalue_one", [&]() -> Result<void> {
    return revalue_transaction(db, home, home_decimals, cache, summary, {transaction_id}, true);
  }));
  return summary;
}

namespace {

// revalue_all, its repricing in a savepoint when `own_savepoint`.
Result<RevalueSummary> revalue_all_rows(db::LedgerDb& db, bool own_savepoint) {
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(std::uint32_t home_decimals, ledger::currency_minor_units(db, home));
  MinorUnitsCache cache;
  RevalueSummary summary;
  // Driven by the (few) foreign accounts through the postings index on account_id. CROSS JOIN
  // keeps that order: left to itself the planner serves DISTINCT by walking every posting of the
  // ledger in transaction order (seconds on a ledger of a million entries).
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT DISTINCT po.transaction_id FROM accounts a "
                                "CROSS JOIN postings po ON po.account_id = a.id "
                                "WHERE a.currency <> ?1 AND po.rate_kind = 'lookup'",
                                db::read_text0, home));
  TRY(ledger::prepare_amount_checks(db));
  if (own_savepoint) {
    TRY(db::with_savepoint(db, "revalue", [&]() -> Result<void> {
      return revalue_transaction(db, home, home_decimals, cache, summary, ids, false);
    }));
  } else {
    TRY(revalue_transaction(db, home, home_decimals, cache, summary, ids, false));
  }
  ASSIGN_OR_RETURN([[maybe_unused]] std::uint64_t split, foreign_split::process_queue(db));
  return summary;
}

}  // namespace

Result<RevalueSummary> revalue_all(db::LedgerDb& db) { return revalue_all_rows(db, true); }

Result<RevalueSummary> revalue_all_within(db::LedgerDb& db) {
  assert(sqlite3_get_autocommit(db.raw()) == 0);
  return revalue_all_rows(db, false);
}

}  // namespace tessary::rates

namespace tessary::ledger {

namespace {

// The rows of balance_with_currency_exchange; the range check follows.
Result<void> book_currency_exchange(db::LedgerDb& db, const std::string& transaction_id) {
  ASSIGN_OR_RETURN(std::string home, home_currency(db));
  ASSIGN_OR_RETURN(std::vector<ExchangePostingRow> rows,
                   db.query_all("SELECT po.id, po.amount, po.home_amount, po.rate_kind, a.currency, a.kind, "
                                "a.name FROM postings po JOIN accounts a ON a.id = po.account_id "
                                "WHERE po.transaction_id = ?1 ORDER BY po.seq",
                                read_exchange_row, transaction_id));
  std::int64_t sum = 0;
  std::optional<std::string> exchange_id;
  std::vector<const ExchangePostingRow*> unpriced;
  for (const ExchangePostingRow& row : rows) {
    if (row.kind == "equity" && row.name == rates::kCurrencyExchange) {
      exchange_id = row.id;
    } else if (row.currency == home) {
      sum += row.amount;
    } else if (row.rate_kind == "fixed") {
      sum += row.home_amount.value_or(row.amount);
    } else {
      unpriced.push_back(&row);
    }
  }

  if (unpriced.size() == 1) {
    TRY(db.execute("UPDATE postings SET home_amount = ?2, rate_kind = 'fixed' WHERE id = ?1",
                   unpriced.front()->id, -sum));
    if (exchange_id) TRY(db.execute("DELETE FROM postings WHERE id = ?1", *exchange_id));
    return Ok();
  }

  std::int64_t difference = sum;
  for (const ExchangePostingRow* row : unpriced) {
    TRY(db.execute("UPDATE postings SET home_amount = ?2, rate_kind = 'lookup' WHERE id = ?1", row->id,
                   row->amount));
    difference += row->amount;
  }
  if (difference == 0) {
    if (exchange_id) TRY(db.execute("DELETE FROM postings WHERE id = ?1", *exchange_id));
    return Ok();
  }
  if (exchange_id) {
    TRY(db.execute("UPDATE postings SET amount = ?2 WHERE id = ?1", *exchange_id, -difference));
    return Ok();
  }
  ASSIGN_OR_RETURN(std::string date, transaction_date(db, transaction_id));
  return rates::insert_exchange_posting(db, transaction_id, date, -difference);
}

}  // namespace

Result<void> balance_with_currency_exchange(db::LedgerDb& db, const std::string& transaction_id) {
  TRY(book_currency_exchange(db, transaction_id));
  return check_transaction_in_range(db, transaction_id);
}

Result<std::int64_t> next_posting_seq(db::LedgerDb& db, const std::string& transaction_id) {
  return db.query_one("SELECT COALESCE(MAX(seq), -1) + 1 FROM postings WHERE transaction_id = ?1", db::read_int0,
                      transaction_id);
}

Result<std::string> transaction_date(db::LedgerDb& db, const std::string& transaction_id) {
  return db.query_one("SELECT date FROM transactions WHERE id = ?1", db::read_text0, transaction_id);
}

}  // namespace tessary::ledger
