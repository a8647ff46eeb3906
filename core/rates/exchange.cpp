// Exchange-rate look-up, the fixed-point conversions and the one-time repair of entered figures.
// The revaluation itself is in rates/revalue.cpp.
#include "core/rates/exchange.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/ledger/rows.h"

namespace tessary::rates {

// ---------------------------------------------------------------- rate look-up and conversion

namespace {
// 10^n in 128 bits; n stays below 39 for any pair of currency decimals.
__int128 power_of_ten(std::uint32_t n) {
  __int128 p = 1;
  for (std::uint32_t i = 0; i < n; ++i) p *= 10;
  return p;
}

constexpr std::int64_t kOneE9 = 1'000'000'000;
}  // namespace

Result<std::optional<DatedRate>> rate_on(db::LedgerDb& db, std::string_view base, std::string_view quote,
                                         Date day) {
  if (base == quote) return std::optional<DatedRate>(DatedRate{kOneE9, day});
  ASSIGN_OR_RETURN(std::optional<ledger::DatedValue> row,
                   db.query_opt("SELECT date, rate_e9 FROM rates WHERE base = ?1 AND quote = ?2 "
                                "AND date <= ?3 ORDER BY date DESC LIMIT 1",
                                ledger::read_dated_value_row, base, quote, ledger::format_date(day)));
  if (!row) {
    // A day before the first stored rate takes the earliest one rather than none.
    ASSIGN_OR_RETURN(row, db.query_opt("SELECT date, rate_e9 FROM rates WHERE base = ?1 AND quote = ?2 "
                                       "ORDER BY date LIMIT 1",
                                       ledger::read_dated_value_row, base, quote));
  }
  if (!row) return std::optional<DatedRate>();
  ASSIGN_OR_RETURN(Date date, ledger::parse_date(row->date));
  return std::optional<DatedRate>(DatedRate{row->value, date});
}

std::int64_t convert_div(std::int64_t amount, std::uint32_t from_decimals, std::uint32_t to_decimals,
                         std::int64_t rate_e9) {
  if (rate_e9 < 1) return 0;
  __int128 numerator = static_cast<__int128>(amount) * kOneE9;
  __int128 denominator = rate_e9;
  if (to_decimals > from_decimals) numerator *= power_of_ten(to_decimals - from_decimals);
  if (from_decimals > to_decimals) denominator *= power_of_ten(from_decimals - to_decimals);
  __int128 quotient = numerator / denominator;
  const __int128 remainder = numerator % denominator;  // takes the numerator's sign
  const __int128 twice = remainder < 0 ? -2 * remainder : 2 * remainder;
  if (twice >= denominator) quotient += numerator < 0 ? -1 : 1;
  return static_cast<std::int64_t>(quotient);
}

std::int64_t convert_mul(std::int64_t amount, std::uint32_t from_decimals, std::uint32_t to_decimals,
                         std::int64_t rate_e9) {
  if (rate_e9 < 1) return 0;
  __int128 product = static_cast<__int128>(amount) * rate_e9;
  __int128 divisor = kOneE9;
  if (to_decimals > from_decimals) product *= power_of_ten(to_decimals - from_decimals);
  if (from_decimals > to_decimals) divisor *= power_of_ten(from_decimals - to_decimals);
  // The divisor is a power of ten of at least 10^9, so half of it is exact.
  const __int128 half = divisor / 2;
  product += product < 0 ? -half : half;
  return static_cast<std::int64_t>(product / divisor);
}

// ---------------------------------------------------------------- entered-amount repair

namespace {
struct EnteredRow {
  std::string id;
  std::int64_t amount = 0;
  std::optional<std::int64_t> entered_amount;
  std::optional<std::string> entered_currency;
  std::string account_currency;
  std::string account_kind;
};

Result<EnteredRow> read_entered_row(const db::Statement& r) {
  EnteredRow row;
  ASSIGN_OR_RETURN(row.id, r.text(0));
  ASSIGN_OR_RETURN(row.amount, r.integer(1));
  ASSIGN_OR_RETURN(row.entered_amount, r.opt_integer(2));
  ASSIGN_OR_RETURN(row.entered_currency, r.opt_text(3));
  ASSIGN_OR_RETURN(row.account_currency, r.text(4));
  ASSIGN_OR_RETURN(row.account_kind, r.text(5));
  return row;
}

std::int64_t magnitude(std::int64_t v) { return v < 0 ? -v : v; }
}  // namespace

Result<std::int64_t> repair_entered_amounts(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<std::string> txns,
                   db.query_all("SELECT DISTINCT transaction_id FROM postings WHERE entered_amount IS NOT NULL",
                                db::read_text0));
  std::int64_t changed = 0;
  for (const std::string& txn : txns) {
    ASSIGN_OR_RETURN(std::vector<EnteredRow> rows,
                     db.query_all("SELECT po.id, po.amount, po.entered_amount, po.entered_currency, "
                                  "a.currency, a.kind FROM postings po JOIN accounts a ON a.id = po.account_id "
                                  "WHERE po.transaction_id = ?1",
                                  read_entered_row, txn));
    std::optional<std::string> currency;
    for (const EnteredRow& row : rows) {
      if (row.entered_currency) { currency = row.entered_currency; break; }
    }
    if (!currency) continue;
    std::int64_t sum = 0;
    const EnteredRow* kept = nullptr;
    bool leave_alone = false;
    for (const EnteredRow& row : rows) {
      if (row.entered_amount) {
        sum += *row.entered_amount;
        if (!kept || magnitude(*row.entered_amount) > magnitude(*kept->entered_amount)) kept = &row;
        continue;
      }
      const bool category_or_equity =
          row.account_kind == "income" || row.account_kind == "expense" || row.account_kind == "equity";
      if (row.account_currency != *currency || category_or_equity) { leave_alone = true; break; }
      sum += row.amount;
    }
    if (leave_alone || sum == 0 || !kept) continue;
    TRY(db.execute("UPDATE postings SET entered_amount = ?2 WHERE id = ?1", kept->id,
                   *kept->entered_amount - sum));
    ++changed;
  }
  return changed;
}

}  // namespace tessary::rates
