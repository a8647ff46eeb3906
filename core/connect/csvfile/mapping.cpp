// CSV files with a remembered column mapping.
#include "core/connect/csvfile/mapping.h"

#include <limits>
#include <string_view>

namespace tessary::connect::csvfile {

namespace {

// The new position of saved column `p`: where its header text appears once among the new cells.
std::optional<Column> carry_column(Column p, const std::vector<std::string>& saved_cells,
                                   const std::vector<std::string>& new_cells) {
  if (p >= saved_cells.size()) return std::nullopt;
  const std::string& name = saved_cells[static_cast<std::size_t>(p)];
  std::optional<Column> found;
  for (std::size_t q = 0; q < new_cells.size(); ++q) {
    if (new_cells[q] != name) continue;
    if (found) return std::nullopt;  // two columns of that name: which one is meant is unknown
    found = q;
  }
  return found;
}

// An extra_labels key as a column position: an optional "+", then decimal digits within 64 bits.
std::optional<Column> parse_position(std::string_view key) {
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  Column value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    const Column digit = static_cast<Column>(c - '0');
    if (value > (std::numeric_limits<Column>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<Mapping> rebase_mapping(const Mapping& saved, const std::vector<std::string>& saved_cells,
                                      const std::vector<std::string>& new_cells) {
  Mapping carried = saved;
  bool lost = false;
  const auto carry = [&](std::optional<Column>& column) {
    if (!column || lost) return;
    column = carry_column(*column, saved_cells, new_cells);
    if (!column) lost = true;
  };
  carry(carried.date);
  carry(carried.amount);
  carry(carried.amount_alt);
  carry(carried.debit);
  carry(carried.credit);
  carry(carried.payee);
  carry(carried.memo);
  carry(carried.check);
  carry(carried.category_col);
  carry(carried.account_col);
  if (lost) return std::nullopt;

  for (Column& column : carried.extras) {
    const std::optional<Column> moved = carry_column(column, saved_cells, new_cells);
    if (!moved) return std::nullopt;
    column = *moved;
  }

  carried.extra_labels.clear();
  for (const auto& [key, label] : saved.extra_labels) {
    const std::optional<Column> position = parse_position(key);
    if (!position) return std::nullopt;
    const std::optional<Column> moved = carry_column(*position, saved_cells, new_cells);
    if (!moved) return std::nullopt;
    carried.extra_labels[std::to_string(*moved)] = label;
  }
  return carried;
}

}  // namespace tessary::connect::csvfile
