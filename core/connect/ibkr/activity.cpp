// The broker file import. A file is a Flex statement when it holds "<FlexQueryResponse" anywhere,
// else a transaction history when it holds "Transaction History". The history's rows are read
// one by one, without a savepoint: each queued row is written by its own statement.
//
// A history row has no id of its own, so its native id is made of its date, type, symbol,
// quantity and net amount; the n-th repeat of one id in a file gets "#n", so that importing the
// same file again finds every row already there.
#include "core/connect/ibkr/activity.h"

#include <cmath>
#include <unordered_map>

#include "core/base/http.h"
#include "core/base/user_file.h"
#include "core/connect/cash_match.h"
#include "core/connect/fill_match.h"
#include "core/connect/ibkr/rows.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/money/amounts.h"
#include "core/prices/symbols.h"

namespace tessary::connect::ibkr {
namespace {

constexpr std::string_view kHeader = "Transaction History,Header";
constexpr std::string_view kData = "Transaction History,Data";
constexpr std::string_view kBaseCurrency = "Summary,Data,Base Currency";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Column positions in the header; none for a column the header lacks.
struct Columns {
  std::optional<std::size_t> date, account, description, type, symbol, quantity, price, commission, net;
};

std::optional<std::size_t> find_column(const std::vector<std::string>& header, std::string_view name) {
  const std::string wanted = lower(name);
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (lower(header[i]) == wanted) return i;
  }
  return std::nullopt;
}

std::string cell(const std::vector<std::string>& fields, const std::optional<std::size_t>& column) {
  if (!column || *column >= fields.size()) return "";
  return fields[*column];
}

struct Link {
  std::string source_account_id;
  std::string account_id;
};

// The ledger account of a row: by the digits of its account cell (the link of the base currency
// first), else the only link there is.
Result<std::optional<std::string>> choose_account(db::LedgerDb& db, std::string_view account_cell,
                                                  const std::string& base_currency) {
  ASSIGN_OR_RETURN(auto links, db.query_all("SELECT source_account_id, account_id FROM link_accounts WHERE source = ?1 "
                                            "AND enabled = 1 AND account_id IS NOT NULL",
                                            [](const db::Statement& r) -> Result<Link> {
                                              ASSIGN_OR_RETURN(auto said, r.text(0));
                                              ASSIGN_OR_RETURN(auto id, r.text(1));
                                              return Link{std::move(said), std::move(id)};
                                            },
                                            kSource));
  std::string digits;
  for (char c : account_cell) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  if (!digits.empty()) {
    const std::string suffix = ":" + base_currency;
    for (const Link& l : links) {
      const std::string& s = l.source_account_id;
      if (s.find(digits) != std::string::npos && s.size() >= suffix.size() &&
          s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return std::optional<std::string>(l.account_id);
      }
    }
    for (const Link& l : links) {
      if (l.source_account_id.find(digits) != std::string::npos) return std::optional<std::string>(l.account_id);
    }
  }
  if (links.size() == 1) return std::optional<std::string>(links[0].account_id);
  return std::optional<std::string>();
}

}  // namespace

std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (!quoted) {
        quoted = true;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ',' && !quoted) {
      fields.emplace_back(trim_ascii(field));
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  fields.emplace_back(trim_ascii(field));
  return fields;
}

std::optional<double> parse_csv_number(std::string_view text) {
  text = trim_ascii(text);
  text = text.substr(0, text.find('('));
  std::string cleaned;
  for (char c : text) {
    if (c != ',') cleaned.push_back(c);
  }
  const std::string_view rest = trim_ascii(cleaned);
  if (rest.empty() || rest == "-") return std::nullopt;
  return read_decimal(rest);
}

Result<ActivityImportCounts> import_activity_csv(db::LedgerDb& db, std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  std::optional<std::vector<std::string>> header;
  std::string base_currency = "USD";
  bool base_seen = false;
  for (std::string_view line : lines) {
    if (!header && line.size() >= kHeader.size() && starts_with(line, kHeader)) header = split_csv_line(line);
    if (!base_seen && line.size() >= kBaseCurrency.size() && starts_with(line, kBaseCurrency)) {
      base_seen = true;
      const std::string last = split_csv_line(line).back();
      if (!last.empty()) base_currency = last;
    }
  }
  if (!header) return CoreError::invalid("no Transaction History section in that file");
  Columns col;
  col.date = find_column(*header, "Date");
  if (!col.date) return CoreError::invalid("the file has no Date column");
  col.account = find_column(*header, "Account");
  col.description = find_column(*header, "Description");
  if (!col.description) return CoreError::invalid("the file has no Description column");
  col.type = find_column(*header, "Transaction Type");
  if (!col.type) return CoreError::invalid("the file has no Transaction Type column");
  col.symbol = find_column(*header, "Symbol");
  col.quantity = find_column(*header, "Quantity");
  col.price = find_column(*header, "Price");
  col.commission = find_column(*header, "Commission");
  col.net = find_column(*header, "Net Amount");

  TRY(ledger::prepare_amount_checks(db));
  const std::string fetched_at = ledger::now_stamp();
  std::unordered_map<std::string, std::uint64_t> seen;
  ActivityImportCounts counts;
  for (std::string_view line : lines) {
    if (line.size() < kData.size() || !starts_with(line, kData)) continue;
    const std::vector<std::string> f = split_csv_line(line);
    const std::optional<Date> date = parse_flex_date(cell(f, col.date));
    if (!date) continue;
    const std::string type = lower(cell(f, col.type));
    const std::string description = cell(f, col.description);
    if ((type == "deposit" || type == "withdrawal") && lower(description).find("system transfer") != std::string::npos) {
      continue;
    }
    const std::optional<double> net = parse_csv_number(cell(f, col.net));
    if (!net) continue;
    const std::string account_cell = cell(f, col.account);
    ASSIGN_OR_RETURN(auto account_id, choose_account(db, account_cell, base_currency));
    if (!account_id) {
      ++counts.unmapped;
      continue;
    }
    ASSIGN_OR_RETURN(const double scale, account_money_scale(db, *account_id));

    std::string symbol(trim_ascii(cell(f, col.symbol)));
    if (symbol == "-") symbol.clear();
    const double quantity = parse_csv_number(cell(f, col.quantity)).value_or(0);
    const std::optional<double> price = parse_csv_number(cell(f, col.price));
    const double commission = std::fabs(parse_csv_number(cell(f, col.commission)).value_or(0));

    const std::string date_text = ledger::format_date(*date);
    const std::string base_id =
        "csv:" + date_text + ":" + type + ":" + symbol + ":" + plain_number(quantity) + ":" + plain_number(*net);
    const std::uint64_t n = ++seen[base_id];
    const std::string native_id = n == 1 ? base_id : base_id + "#" + std::to_string(n);
    ASSIGN_OR_RETURN(const bool imported, is_imported(db, kSource, native_id));
    bool waiting = false;
    if (!imported) {
      ASSIGN_OR_RETURN(waiting, pending_row_exists(db, native_id));
    }
    if (imported || waiting) {
      ++counts.already;
      continue;
    }

    PendingTxn row;
    ASSIGN_OR_RETURN(row.id, ledger::new_id());
    row.source = std::string(kSource);
    row.native_id = native_id;
    row.source_account_id = account_cell + ":" + base_currency;
    row.account_id = *account_id;
    row.date = date_text;
    row.amount = to_units(*net, scale);
    row.description = description;
    row.payee = std::string(kPayee);
    row.state = "new";
    row.fetched_at = fetched_at;
    if (type == "buy" || type == "sell") {
      const bool futures = !symbol.empty() && prices::futures_root(symbol).has_value();
      row.kind = "invest";
      if (futures) row.amount = to_units(commission + *net, scale);
      const std::int64_t q = to_units(std::fabs(quantity), kQuantityScale);
      row.quantity_e8 = type == "sell" ? -q : q;
      row.price_e6 = price ? to_units(*price, kPriceScale) : 0;
      row.fees = to_units(commission, scale);
      row.action = futures ? "FutFill" : (type == "sell" ? "Sell" : "Buy");
      row.symbol = symbol;
      row.security = security_name_for(db, symbol, futures || description.empty() ? symbol : description);
    } else if (type.find("dividend") != std::string::npos) {
      row.kind = "invest";
      row.action = "Div";
      if (!symbol.empty()) {
        row.security = symbol;
        row.symbol = symbol;
      }
    } else if (type.find("position mtm") != std::string::npos) {
      row.kind = "cash";
      ASSIGN_OR_RETURN(row.category_id,
                       ledger::ensure_category_path(db, "Investment Income:Futures", ledger::AccountKind::Income));
    } else {
      row.kind = "cash";
      ASSIGN_OR_RETURN(row.category_id, category_for_cash_type(db, type));
    }
    TRY(ledger::check_posting_in_range(db, row.account_id, row.amount, std::nullopt));

    MatchResult match;
    if (row.kind == "cash") {
      ASSIGN_OR_RETURN(auto same, db.query_opt("SELECT 1 FROM pending_txns WHERE account_id = ?1 AND date = ?2 AND "
                                               "amount = ?3 AND description = ?4",
                                               db::read_int0, row.account_id, row.date, row.amount, row.description));
      if (same) {
        ++counts.already;
        continue;
      }
      ASSIGN_OR_RETURN(match, match_cash_pending(db, row.account_id, *date, row.amount, row.description));
    } else {
      ASSIGN_OR_RETURN(match, match_investment_fills(db, row, *date));
    }
    row.state = match.state;
    row.match_posting_id = match.posting_id;
    row.match_note = match.note;
    TRY(insert_flex_pending_row(db, row));
    ++counts.added;
  }
  return counts;
}

Result<ActivityImportCounts> import_file(db::LedgerDb& db, const std::filesystem::path& path) {
  // A folder is what a user most often picks by mistake: name it and say what belongs there.
  if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
    const std::filesystem::path folder = path.filename().empty() ? path.parent_path().filename() : path.filename();
    return CoreError::invalid(folder.string() +
                              " is a folder: pick the Flex statement saved as XML, or the transaction history saved "
                              "as CSV, inside it");
  }
  ASSIGN_OR_RETURN(std::string bytes, user_file::read_user_file(path, user_file::kBrokerLimit));
  const std::string name = path.filename().string();
  if (!http::utf8_text(bytes).ok()) return CoreError::io_message(name + " is not UTF-8 text");
  if (bytes.find("<FlexQueryResponse") != std::string::npos) {
    ASSIGN_OR_RETURN(auto statements, parse_flex_statement(bytes));
    return import_flex_statements(db, statements);
  }
  if (bytes.find("Transaction History") != std::string::npos) return import_activity_csv(db, bytes);
  return CoreError::invalid(name +
                            " is neither a Flex statement nor a transaction history: save a Flex query as XML, or the "
                            "web site's transactions as CSV");
}

}  // namespace tessary::connect::ibkr
