// Foreign-currency splits, their waiting queue and the one-time repair.
//
// The queue's life:
//   split_or_queue    a transaction without any rate of H to F joins the end (each id once)
//   process_queue     after each revalue_all: split ones and unsplittable ones leave, failed ones
//                     leave silently, the rest stay in their order
// The queue lives in `meta` as a compact JSON array of ids; an empty queue is no row at all, and
// a damaged value reads as empty and is replaced by the next write.
#include "core/foreign_split/split.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/money/amounts.h"
#include "core/rates/exchange.h"

namespace tessary::foreign_split {

namespace {

bool is_income_or_expense(std::string_view kind) { return kind == "income" || kind == "expense"; }

bool is_balance_sheet(std::string_view kind) { return !is_income_or_expense(kind) && kind != "equity"; }

// The postings of one transaction sorted into the roles a split needs.
struct SplitShape {
  std::vector<const SplitPostingRow*> foreign_postings;  // balance-sheet postings not in H
  std::size_t home_postings = 0;                         // balance-sheet postings in H
};

SplitShape shape_of(const std::vector<SplitPostingRow>& rows, const std::string& home) {
  SplitShape shape;
  for (const SplitPostingRow& row : rows) {
    if (!is_balance_sheet(row.kind)) continue;
    if (row.currency == home) {
      ++shape.home_postings;
    } else {
      shape.foreign_postings.push_back(&row);
    }
  }
  return shape;
}

// Income and expense lines entered in `foreign`; `need_amount` also requires the entered figure.
std::vector<SplitPostingRow> entered_lines(const std::vector<SplitPostingRow>& rows, const std::string& foreign,
                                           bool need_amount) {
  std::vector<SplitPostingRow> lines;
  for (const SplitPostingRow& row : rows) {
    if (!is_income_or_expense(row.kind) || row.entered_currency != foreign) continue;
    if (need_amount && !row.entered_amount) continue;
    lines.push_back(row);
  }
  return lines;
}

// The transaction's date, read as a calendar date. Db when there is no such transaction; Date
// carrying the stored text when it does not read.
Result<Date> read_transaction_date(db::LedgerDb& db, const std::string& transaction_id) {
  ASSIGN_OR_RETURN(std::string text, ledger::transaction_date(db, transaction_id));
  return ledger::parse_date(text);
}

struct DateAndHome {
  std::string date;                       // the transaction's date text
  std::optional<std::int64_t> home_amount;  // the foreign posting's home value
};

Result<DateAndHome> read_date_and_home(const db::Statement& row) {
  DateAndHome out;
  ASSIGN_OR_RETURN(out.date, row.text(0));
  ASSIGN_OR_RETURN(out.home_amount, row.opt_integer(1));
  return out;
}

// How far a "fixed" home value may imply a rate from the stored one before the repair re-splits.
constexpr double kRepairTolerance = 0.25;

}  // namespace

Result<std::vector<SplitPostingRow>> load_split_postings(db::LedgerDb& db, const std::string& transaction_id) {
  return db.query_all("SELECT po.id, po.amount, a.currency, a.kind, po.entered_amount, po.entered_currency "
                      "FROM postings po JOIN accounts a ON a.id = po.account_id "
                      "WHERE po.transaction_id = ?1 ORDER BY po.seq",
                      read_split_row, transaction_id);
}

Result<void> write_split(db::LedgerDb& db, const std::vector<SplitPostingRow>& lines,
                         const SplitPostingRow& foreign_posting, std::uint32_t foreign_decimals,
                         std::uint32_t home_decimals, std::int64_t rate_e9, const std::string& transaction_id) {
  for (const SplitPostingRow& line : lines) {
    assert(line.entered_amount);
    const std::int64_t amount = rates::convert_div(*line.entered_amount, foreign_decimals, home_decimals, rate_e9);
    TRY(db.execute("UPDATE postings SET amount = ?2 WHERE id = ?1", line.id, amount));
  }
  ASSIGN_OR_RETURN(std::int64_t others,
                   db.query_one("SELECT COALESCE(SUM(po.amount), 0) FROM postings po "
                                "WHERE po.transaction_id = ?1 AND po.id <> ?2",
                                db::read_int0, transaction_id, foreign_posting.id));
  TRY(db.execute("UPDATE postings SET home_amount = ?2, rate_kind = 'fixed' WHERE id = ?1", foreign_posting.id,
                 -others));
  TRY(db.execute("UPDATE transactions SET modified_at = ?2 WHERE id = ?1", transaction_id, ledger::now_stamp()));
  ASSIGN_OR_RETURN(std::int64_t off,
                   db.query_one("SELECT COALESCE(SUM(COALESCE(home_amount, amount)), 0) FROM postings "
                                "WHERE transaction_id = ?1",
                                db::read_int0, transaction_id));
  if (off != 0) {
    return CoreError::invalid("transaction " + transaction_id + " would not balance (off by " +
                              std::to_string(off) + ")");
  }
  return ledger::check_transaction_in_range(db, transaction_id);
}

Result<SplitOutcome> split_transaction(db::LedgerDb& db, const std::string& transaction_id) {
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(std::vector<SplitPostingRow> rows, load_split_postings(db, transaction_id));
  const SplitShape shape = shape_of(rows, home);
  if (shape.foreign_postings.size() != 1) return SplitOutcome::NothingToSplit;
  const SplitPostingRow& foreign_posting = *shape.foreign_postings.front();
  const std::string& foreign = foreign_posting.currency;
  const std::vector<SplitPostingRow> lines = entered_lines(rows, foreign, true);
  if (lines.empty() || shape.home_postings == 0) return SplitOutcome::NothingToSplit;

  ASSIGN_OR_RETURN(Date day, read_transaction_date(db, transaction_id));
  ASSIGN_OR_RETURN(std::optional<rates::DatedRate> rate, rates::rate_on(db, home, foreign, day));
  if (!rate) return SplitOutcome::NoRateYet;
  ASSIGN_OR_RETURN(std::uint32_t home_decimals, ledger::currency_minor_units(db, home));
  ASSIGN_OR_RETURN(std::uint32_t foreign_decimals, ledger::currency_minor_units(db, foreign));

  TRY(db::with_savepoint(db, "foreign_split", [&]() -> Result<void> {
    return write_split(db, lines, foreign_posting, foreign_decimals, home_decimals, rate->rate_e9, transaction_id);
  }));
  return SplitOutcome::Split;
}

Result<SplitOutcome> split_or_queue(db::LedgerDb& db, const std::string& transaction_id) {
  ASSIGN_OR_RETURN(SplitOutcome outcome, split_transaction(db, transaction_id));
  if (outcome != SplitOutcome::NoRateYet) return outcome;
  std::vector<std::string> queue = read_queue(db);
  if (std::find(queue.begin(), queue.end(), transaction_id) == queue.end()) {
    queue.push_back(transaction_id);
    TRY(write_queue(db, queue));
  }
  return outcome;
}

Result<std::uint64_t> process_queue(db::LedgerDb& db) {
  const std::vector<std::string> queue = read_queue(db);
  if (queue.empty()) return std::uint64_t{0};
  std::uint64_t split = 0;
  std::vector<std::string> kept;
  for (const std::string& id : queue) {
    Result<SplitOutcome> outcome = split_transaction(db, id);
    // A failed split has undone its own writes; the id leaves the queue so that one broken
    // transaction cannot hold it up for ever.
    if (!outcome.ok()) continue;
    if (*outcome == SplitOutcome::Split) ++split;
    if (*outcome == SplitOutcome::NoRateYet) kept.push_back(id);
  }
  TRY(write_queue(db, kept));
  return split;
}

Result<std::vector<std::string>> repair_split_categories(db::LedgerDb& db) {
  Result<std::optional<std::string>> marker = db::meta_get(db, kRepairKey);
  // A marker that cannot be read does not stop the repair: a repaired transaction's home value
  // lies within the tolerance, so a second run leaves it alone.
  if (marker.ok() && *marker) return std::vector<std::string>();

  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT DISTINCT po.transaction_id FROM accounts a "
                                "CROSS JOIN postings po ON po.account_id = a.id "
                                "WHERE a.currency <> ?1 AND a.kind NOT IN ('income', 'expense', 'equity') "
                                "AND po.rate_kind = 'fixed'",
                                db::read_text0, home));
  std::vector<std::string> repaired;
  for (const std::string& id : ids) {
    ASSIGN_OR_RETURN(std::vector<SplitPostingRow> rows, load_split_postings(db, id));
    const SplitShape shape = shape_of(rows, home);
    if (shape.foreign_postings.size() != 1 || shape.home_postings == 0) continue;
    const SplitPostingRow& foreign_posting = *shape.foreign_postings.front();
    const std::string& foreign = foreign_posting.currency;
    const std::vector<SplitPostingRow> lines = entered_lines(rows, foreign, false);
    if (lines.empty()) continue;

    ASSIGN_OR_RETURN(DateAndHome stored,
                     db.query_one("SELECT t.date, po.home_amount FROM transactions t "
                                  "JOIN postings po ON po.transaction_id = t.id WHERE po.id = ?1",
                                  read_date_and_home, foreign_posting.id));
    if (!stored.home_amount || *stored.home_amount == 0) continue;
    Result<Date> day = ledger::parse_date(stored.date);
    if (!day.ok()) continue;
    ASSIGN_OR_RETURN(std::optional<rates::DatedRate> rate, rates::rate_on(db, home, foreign, *day));
    if (!rate) continue;
    ASSIGN_OR_RETURN(std::uint32_t home_decimals, ledger::currency_minor_units(db, home));
    ASSIGN_OR_RETURN(std::uint32_t foreign_decimals, ledger::currency_minor_units(db, foreign));

    // Compared in whole currency units: the implied rate is foreign units per home unit.
    const double foreign_units = std::fabs(static_cast<double>(foreign_posting.amount)) /
                                 std::pow(10.0, static_cast<double>(foreign_decimals));
    const double home_units = std::fabs(static_cast<double>(*stored.home_amount)) /
                              std::pow(10.0, static_cast<double>(home_decimals));
    const double implied = foreign_units / home_units;
    const double expected = static_cast<double>(rate->rate_e9) / 1e9;
    if (std::fabs(implied - expected) / expected <= kRepairTolerance) continue;

    for (const SplitPostingRow& line : lines) {
      TRY(db.execute("UPDATE postings SET entered_amount = amount WHERE id = ?1", line.id));
    }
    ASSIGN_OR_RETURN(SplitOutcome outcome, split_transaction(db, id));
    if (outcome == SplitOutcome::Split) repaired.push_back(id);
  }
  TRY(db::meta_set(db, kRepairKey, ledger::now_stamp()));
  return repaired;
}

std::vector<std::string> read_queue(db::LedgerDb& db) {
  Result<std::optional<std::string>> stored = db::meta_get(db, kQueueKey);
  if (!stored.ok() || !*stored) return {};
  const nlohmann::json value = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return {};
  std::vector<std::string> ids;
  for (const nlohmann::json& item : value) {
    if (!item.is_string()) return {};
    ids.push_back(item.get<std::string>());
  }
  return ids;
}

Result<void> write_queue(db::LedgerDb& db, const std::vector<std::string>& ids) {
  if (ids.empty()) return db::meta_delete(db, kQueueKey);
  // Replacing broken UTF-8 keeps dump() from throwing; such an id names no transaction anyway.
  const std::string value = nlohmann::json(ids).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return db::meta_set(db, kQueueKey, value);
}

}  // namespace tessary::foreign_split
