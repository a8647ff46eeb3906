// The mapping guess and the pairings of column values with accounts.
#include "core/connect/csvfile/guess.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>

#include "core/base/letters.h"
#include "core/qif/parse.h"

namespace tessary::connect::csvfile {
namespace {

// Each list in its order of preference.
const std::vector<std::string_view> kDate = {"transaction date", "posting date", "posted date", "date posted",
                                             "value date", "date"};
const std::vector<std::string_view> kDebit = {"debit", "withdrawal", "withdrawals", "money out", "paid out", "charge"};
const std::vector<std::string_view> kCredit = {"credit", "deposit", "deposits", "money in", "paid in"};
const std::vector<std::string_view> kAmount = {"transaction amount", "amount", "value", "sum"};
const std::vector<std::string_view> kPayee = {"merchant", "payee", "description", "name", "details", "narrative",
                                              "transaction"};
const std::vector<std::string_view> kCheck = {"check number", "cheque number", "check", "cheque", "check no"};
const std::vector<std::string_view> kMemo = {"memo", "note", "notes", "reference", "comment"};

bool reads_as_amount(const std::string& cell) {
  return money::parse_amount(clean_amount_text(cell), 2, '.').ok();
}

Mapping guess_from_header(const CsvTable& table) {
  Mapping m;
  std::set<Column> taken;
  auto take = [&](std::optional<Column> c) {
    if (c) taken.insert(*c);
    return c;
  };
  m.date = take(find_column(table.headers, kDate, taken));
  const auto debit = find_column(table.headers, kDebit, taken);
  const auto credit = find_column(table.headers, kCredit, taken);
  if (debit && credit) {
    m.debit = take(debit);
    m.credit = take(credit);
  } else {
    m.amount = take(find_column(table.headers, kAmount, taken));
    if (!m.amount) {
      m.debit = take(debit);
      m.credit = take(credit);
    }
  }
  m.payee = take(find_column(table.headers, kPayee, taken));
  m.check = take(find_column(table.headers, kCheck, taken));
  m.memo = take(find_column(table.headers, kMemo, taken));
  if (m.amount) {
    // Charges written as positive numbers: most rows read positive.
    long positive = 0, negative = 0;
    for (const auto& row : table.rows) {
      if (*m.amount >= row.size()) continue;
      const auto a = parse_amount_cell(row[*m.amount], 2);
      if (a && *a > 0) ++positive;
      if (a && *a < 0) ++negative;
    }
    m.flip = positive > negative;
  }
  return m;
}

Mapping guess_from_cells(const CsvTable& table) {
  Mapping m;
  for (Column c = 0; c < table.headers.size(); ++c) {
    const auto values = column_values(table, c, 8);
    if (values.empty()) continue;
    if (!m.date && std::all_of(values.begin(), values.end(),
                               [](const std::string& v) { return parse_import_date(v, DateOrder::Auto).has_value(); })) {
      m.date = c;
      continue;
    }
    if (!m.amount && std::all_of(values.begin(), values.end(), reads_as_amount)) {
      m.amount = c;
      continue;
    }
    if (!m.payee &&
        std::any_of(values.begin(), values.end(), [](const std::string& v) { return letters::has_letter(v); })) {
      m.payee = c;
    }
  }
  return m;
}

struct Named {
  std::string id;
  std::string name;
};

// Pairs the column's most frequent values not paired yet with the one account of the same key.
Result<void> pair_values(db::LedgerDb& db, const std::string& sql, const CsvTable& table, Column column,
                         std::size_t limit, std::map<std::string, std::string>& pairs) {
  ASSIGN_OR_RETURN(auto accounts, db.query_all(sql, [](const db::Statement& r) -> Result<Named> {
                     ASSIGN_OR_RETURN(auto id, r.text(0));
                     ASSIGN_OR_RETURN(auto name, r.text(1));
                     return Named{std::move(id), std::move(name)};
                   }));
  std::multimap<std::string, std::string> by_key;
  for (const Named& a : accounts) by_key.emplace(name_key(a.name), a.id);
  for (const auto& [value, count] : distinct_column_values(table, column, limit)) {
    (void)count;  // the order is all that matters here
    const std::string key = qif::lower_text(ledger::trim_text(value));
    if (pairs.count(key)) continue;  // the user's choice stands
    const auto [from, to] = by_key.equal_range(name_key(value));
    if (from != to && std::next(from) == to) pairs.emplace(key, from->second);
  }
  return Ok();
}

}  // namespace

std::optional<Column> find_column(const std::vector<std::string>& headers, const std::vector<std::string_view>& synonyms,
                                  const std::set<Column>& taken) {
  std::vector<std::string> lowered;
  for (const std::string& h : headers) lowered.push_back(letters::lower_ascii(ledger::trim_text(h)));
  for (std::string_view s : synonyms) {
    for (Column c = 0; c < lowered.size(); ++c) {
      if (taken.count(c)) continue;
      std::string spaced = lowered[c];
      std::replace(spaced.begin(), spaced.end(), '_', ' ');
      if (lowered[c] == s || spaced == s) return c;
    }
  }
  for (std::string_view s : synonyms) {
    for (Column c = 0; c < lowered.size(); ++c) {
      if (!taken.count(c) && lowered[c].find(s) != std::string::npos) return c;
    }
  }
  return std::nullopt;
}

Mapping guess_mapping(const CsvTable& table) {
  return table.had_header ? guess_from_header(table) : guess_from_cells(table);
}

std::string name_key(std::string_view text) {
  std::string out;
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0 || !(u_isUAlphabetic(c) || u_isdigit(c) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE)) {
      continue;
    }
    const UChar32 lower = u_tolower(c);
    char buffer[4];
    std::int32_t len = 0;
    UBool error = false;
    U8_APPEND(buffer, len, 4, lower, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(len));
  }
  return out;
}

Result<void> list_target_accounts(db::LedgerDb& db, const CsvTable& table, Mapping& mapping) {
  if (!mapping.account_col) return Ok();
  return pair_values(db,
                     "SELECT id, name FROM accounts WHERE kind NOT IN ('income', 'expense', 'equity') AND closed = 0",
                     table, *mapping.account_col, 60, mapping.accounts);
}

Result<void> list_category_accounts(db::LedgerDb& db, const CsvTable& table, Mapping& mapping) {
  if (!mapping.category_col) return Ok();
  return pair_values(db, "SELECT id, name FROM accounts WHERE kind IN ('income', 'expense')", table,
                     *mapping.category_col, 80, mapping.categories);
}

}  // namespace tessary::connect::csvfile
