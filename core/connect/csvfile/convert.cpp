// Rows to entries. Each row: account (for its decimal places), date, amount, texts, category.
#include "core/connect/csvfile/convert.h"

#include "core/qif/parse.h"

namespace tessary::connect::csvfile {
namespace {

constexpr const char* kNotADate = "not a date I can read";
constexpr const char* kNotAnAmount = "not an amount I can read";

std::string_view cell_of(const std::vector<std::string>& row, const std::optional<Column>& column) {
  if (!column || *column >= row.size()) return "";
  return ledger::trim_text(row[*column]);
}

std::string header_of(const CsvTable& table, Column column) {
  return column < table.headers.size() ? table.headers[column] : "";
}

std::optional<std::string> non_empty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// An extra column with the label its cells are shown under in the memo.
struct Extra {
  Column column;
  std::string label;  // the mapping's label, else the header; trimmed, may be empty
};

std::vector<Extra> extras_of(const CsvTable& table, const Mapping& m) {
  std::vector<Extra> out;
  for (const Column c : m.extras) {
    const auto label_it = m.extra_labels.find(std::to_string(c));
    out.push_back({c, std::string(ledger::trim_text(label_it != m.extra_labels.end() ? label_it->second
                                                                                     : header_of(table, c)))});
  }
  return out;
}

// The memo cell and the extras joined with " · "; none when all are empty.
std::optional<std::string> memo_of(const std::vector<std::string>& row, const Mapping& m,
                                   const std::vector<Extra>& extras) {
  std::string memo(cell_of(row, m.memo));
  for (const Extra& x : extras) {
    const std::string_view cell = cell_of(row, x.column);
    if (cell.empty()) continue;
    if (!memo.empty()) memo += " \xC2\xB7 ";
    if (!x.label.empty()) {
      memo += x.label;
      memo += ": ";
    }
    memo += cell;
  }
  if (memo.empty()) return std::nullopt;
  return memo;
}

std::optional<std::int64_t> magnitude(const std::optional<std::int64_t>& a) {
  if (!a) return std::int64_t{0};
  if (*a == INT64_MIN) return std::nullopt;
  return *a < 0 ? -*a : *a;
}

}  // namespace

CsvConversion row_to_pending(const CsvTable& table, const Mapping& m, std::uint32_t minor_units,
                             const std::map<std::string, std::uint32_t>& account_minor_units) {
  CsvConversion out;
  if (!m.date) return out;
  const DateOrder order = m.dates == DateOrder::Auto ? detect_date_order(table, *m.date) : m.dates;
  const std::vector<Extra> extras = extras_of(table, m);
  out.entries.reserve(table.rows.size());
  std::uint64_t number = 0;
  for (const auto& row : table.rows) {
    ++number;
    CsvEntry e;
    std::uint32_t places = minor_units;
    const std::string_view said = cell_of(row, m.account_col);
    if (m.account_col && !said.empty()) {
      e.account_said = std::string(said);
      const auto found = m.accounts.find(qif::lower_text(said));
      if (found != m.accounts.end()) {
        e.account = found->second;
        if (const auto units = account_minor_units.find(found->second); units != account_minor_units.end()) {
          places = units->second;
        }
      }
    }

    const std::string_view date_cell = cell_of(row, m.date);
    const auto date = parse_import_date(date_cell, order);
    if (!date) {
      out.problems.push_back({number, header_of(table, *m.date), std::string(date_cell), kNotADate});
      continue;
    }
    e.date = *date;

    if (m.amount) {
      const std::string_view cell = cell_of(row, m.amount);
      auto amount = parse_amount_cell(cell, places);
      if (!amount && cell.empty()) {
        const std::string_view alt = cell_of(row, m.amount_alt);
        amount = parse_amount_cell(alt, places);
        if (!amount && !alt.empty()) {
          out.problems.push_back({number, header_of(table, *m.amount_alt), std::string(alt), kNotAnAmount});
          continue;
        }
      }
      if (!amount) {
        out.problems.push_back({number, header_of(table, *m.amount), std::string(cell), kNotAnAmount});
        continue;
      }
      e.amount = *amount;
    } else {
      // A debit is always money out and a credit money in, whatever sign the file gives them.
      const auto debit = magnitude(m.debit ? parse_amount_cell(cell_of(row, m.debit), places) : std::nullopt);
      const auto credit = magnitude(m.credit ? parse_amount_cell(cell_of(row, m.credit), places) : std::nullopt);
      std::int64_t amount = 0;
      if (!debit || !credit || __builtin_sub_overflow(*credit, *debit, &amount)) {
        const Column at = !credit ? *m.credit : *m.debit;
        out.problems.push_back({number, header_of(table, at), std::string(cell_of(row, at)), kNotAnAmount});
        continue;
      }
      if (*debit == 0 && *credit == 0) continue;
      e.amount = amount;
    }
    if (m.flip) {
      if (e.amount == INT64_MIN) {
        out.problems.push_back({number, header_of(table, m.amount.value_or(m.debit.value_or(m.credit.value_or(0)))),
                                "", kNotAnAmount});
        continue;
      }
      e.amount = -e.amount;
    }

    e.payee = non_empty(cell_of(row, m.payee));
    e.check = non_empty(cell_of(row, m.check));
    e.memo = memo_of(row, m, extras);
    if (const std::string_view category = cell_of(row, m.category_col); m.category_col && !category.empty()) {
      if (const auto found = m.categories.find(qif::lower_text(category)); found != m.categories.end()) {
        e.category = found->second;
      }
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

}  // namespace tessary::connect::csvfile
