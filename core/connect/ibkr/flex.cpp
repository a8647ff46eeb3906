// The Flex statement reader. One walk over the document finds the statements; each statement is
// read in six passes over its descendants (trades, cash lines, transfers, net asset values, open
// positions, cash balances), so rows count at any depth and the grouping sections are not needed.
#include "core/connect/ibkr/flex.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

namespace tessary::connect::ibkr {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view local_name(const pugi::xml_node& n) {
  std::string_view name = n.name();
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::optional<std::string_view> attr(const pugi::xml_node& n, const char* name) {
  const pugi::xml_attribute a = n.attribute(name);
  if (!a) return std::nullopt;
  return std::string_view(a.value());
}

std::string text_attr(const pugi::xml_node& n, const char* name) { return std::string(attr(n, name).value_or("")); }

double number_attr(const pugi::xml_node& n, const char* name) { return flex_number(attr(n, name)); }

// The first present attribute of `names`; none when none is present.
std::optional<std::string_view> first_present(const pugi::xml_node& n, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto v = attr(n, name)) return v;
  }
  return std::nullopt;
}

std::string account_of(const pugi::xml_node& n, const std::string& statement_account) {
  if (auto v = attr(n, "accountId")) return std::string(*v);
  return statement_account;
}

// Calls `f` for each descendant element of `root` named `name`, in document order.
template <typename F>
void each_named(const pugi::xml_node& root, std::string_view name, F&& f) {
  for (pugi::xml_node n = root.first_child(); n;) {
    if (n.type() == pugi::node_element && local_name(n) == name) f(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n != root && !n.next_sibling()) n = n.parent();
    if (n == root) break;
    n = n.next_sibling();
  }
}

bool level_is(const pugi::xml_node& n, std::string_view wanted) {
  auto level = attr(n, "levelOfDetail");
  return !level || *level == wanted;
}

std::optional<FlexTrade> read_trade(const pugi::xml_node& n, const std::string& account) {
  if (!level_is(n, "EXECUTION")) return std::nullopt;
  FlexTrade t;
  t.assetCategory = text_attr(n, "assetCategory");
  const std::string_view cat = t.assetCategory;
  const bool futures = cat.size() == 3 && (cat[0] | 0x20) == 'f' && (cat[1] | 0x20) == 'u' && (cat[2] | 0x20) == 't';
  const auto date_text = futures ? first_present(n, {"dateTime", "tradeDate"}) : first_present(n, {"tradeDate", "dateTime"});
  if (!date_text) return std::nullopt;
  const auto date = parse_flex_date(*date_text);
  if (!date) return std::nullopt;
  t.date = *date;
  t.tradeID = text_attr(n, "tradeID");
  if (t.tradeID.empty()) t.tradeID = text_attr(n, "transactionID");
  if (t.tradeID.empty()) return std::nullopt;
  t.accountId = account_of(n, account);
  t.currency = text_attr(n, "currency");
  t.symbol = text_attr(n, "symbol");
  t.description = text_attr(n, "description");
  const auto order = first_present(n, {"ibOrderID", "orderID"});
  t.ibOrderID = std::string(trim_ascii(order.value_or("")));
  t.buySell = text_attr(n, "buySell");
  t.openCloseIndicator = text_attr(n, "openCloseIndicator");
  if (auto time = first_present(n, {"dateTime", "orderTime"})) t.time = parse_flex_time(*time);
  t.quantity = number_attr(n, "quantity");
  t.tradePrice = number_attr(n, "tradePrice");
  t.ibCommission = number_attr(n, "ibCommission");
  t.netCash = number_attr(n, "netCash");
  t.fifoPnlRealized = number_attr(n, "fifoPnlRealized");
  return t;
}

std::optional<FlexCash> read_cash(const pugi::xml_node& n, const std::string& account) {
  if (!level_is(n, "DETAIL")) return std::nullopt;
  const auto date_text = first_present(n, {"dateTime", "settleDate", "reportDate"});
  if (!date_text) return std::nullopt;
  const auto date = parse_flex_date(*date_text);
  if (!date) return std::nullopt;
  FlexCash c;
  c.transactionID = text_attr(n, "transactionID");
  if (c.transactionID.empty()) return std::nullopt;
  c.date = *date;
  c.accountId = account_of(n, account);
  c.currency = text_attr(n, "currency");
  c.type = text_attr(n, "type");
  c.symbol = text_attr(n, "symbol");
  c.description = text_attr(n, "description");
  c.amount = number_attr(n, "amount");
  return c;
}

std::optional<FlexTransfer> read_transfer(const pugi::xml_node& n, const std::string& account) {
  const auto date_text = first_present(n, {"dateTime", "date", "reportDate"});
  if (!date_text) return std::nullopt;
  const auto date = parse_flex_date(*date_text);
  if (!date) return std::nullopt;
  FlexTransfer t;
  t.transactionID = text_attr(n, "transactionID");
  if (t.transactionID.empty()) return std::nullopt;
  t.date = *date;
  t.accountId = account_of(n, account);
  t.currency = text_attr(n, "currency");
  t.symbol = text_attr(n, "symbol");
  t.description = text_attr(n, "description");
  if (t.description.empty()) t.description = text_attr(n, "type");
  t.quantity = number_attr(n, "quantity");
  std::string direction = text_attr(n, "direction");
  for (char& c : direction) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (t.quantity > 0 && direction == "OUT") t.quantity = -t.quantity;
  t.positionAmount = number_attr(n, "positionAmount");
  t.cashTransfer = number_attr(n, "cashTransfer");
  return t;
}

FlexStatement read_statement(const pugi::xml_node& s) {
  const std::string account = text_attr(s, "accountId");
  const auto to_date = attr(s, "toDate");
  const std::optional<Date> statement_to = to_date ? parse_flex_date(*to_date) : std::nullopt;

  FlexStatement out;
  each_named(s, "Trade", [&](const pugi::xml_node& n) {
    if (auto t = read_trade(n, account)) out.trades.push_back(std::move(*t));
  });
  each_named(s, "CashTransaction", [&](const pugi::xml_node& n) {
    if (auto c = read_cash(n, account)) out.cash.push_back(std::move(*c));
  });
  each_named(s, "Transfer", [&](const pugi::xml_node& n) {
    if (auto t = read_transfer(n, account)) out.transfers.push_back(std::move(*t));
  });
  std::optional<Date> nav_date;
  std::optional<double> nav;
  each_named(s, "EquitySummaryByReportDateInBase", [&](const pugi::xml_node& n) {
    const auto d = attr(n, "reportDate");
    const auto date = d ? parse_flex_date(*d) : std::nullopt;
    if (!date) return;
    // On equal dates the later row wins.
    if (!nav_date || *date >= *nav_date) {
      nav_date = date;
      nav = number_attr(n, "total");
    }
  });
  each_named(s, "OpenPosition", [&](const pugi::xml_node& n) {
    FlexPosition p;
    p.assetCategory = text_attr(n, "assetCategory");
    p.symbol = text_attr(n, "symbol");
    p.markPrice = number_attr(n, "markPrice");
    if (auto d = attr(n, "reportDate")) p.reportDate = parse_flex_date(*d);
    out.positions.push_back(std::move(p));
  });
  each_named(s, "CashReportCurrency", [&](const pugi::xml_node& n) {
    FlexCashBalance b;
    b.currency = text_attr(n, "currency");
    if (b.currency.empty()) return;
    if (b.currency.size() == 12 && strncasecmp(b.currency.c_str(), "BASE_SUMMARY", 12) == 0) b.currency.clear();
    b.accountId = account_of(n, account);
    b.endingCash = number_attr(n, "endingCash");
    const auto d = attr(n, "toDate");
    b.date = d ? parse_flex_date(*d) : std::nullopt;
    if (!b.date) b.date = statement_to;
    b.nav = nav;
    out.balances.push_back(std::move(b));
  });
  return out;
}

}  // namespace

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> read_decimal(std::string_view text) {
  // Only sign, digits, point and exponent: from_chars would also take "inf" and "nan".
  bool digit = false;
  for (char c : text) {
    if (is_digit(c)) {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> load_xml(pugi::xml_document& doc, std::string_view xml) {
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed) return std::string(parsed.description());
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) return std::string("document type declarations are not accepted");
  }
  return std::nullopt;
}

Result<std::vector<FlexStatement>> parse_flex_statement(std::string_view xml) {
  pugi::xml_document doc;
  if (auto fault = load_xml(doc, xml)) return CoreError::invalid("IBKR statement is not XML: " + *fault);
  std::vector<FlexStatement> out;
  // A statement inside a statement is not looked for: the walk goes on after the element.
  for (pugi::xml_node n = doc.first_child(); n;) {
    if (n.type() == pugi::node_element && local_name(n) == "FlexStatement") {
      out.push_back(read_statement(n));
    } else if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling()) n = n.parent();
    if (!n) break;
    n = n.next_sibling();
  }
  return out;
}

std::optional<Date> parse_flex_date(std::string_view text) {
  text = trim_ascii(text);
  std::size_t run = 0;
  while (run < text.size() && (is_digit(text[run]) || text[run] == '-')) ++run;
  if (run == 0) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < run && digits.size() < 8; ++i) {
    if (is_digit(text[i])) digits.push_back(text[i]);
  }
  if (digits.size() < 8) return std::nullopt;
  const int y = std::stoi(digits.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(digits.substr(4, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(digits.substr(6, 2)));
  const Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<FlexTime> parse_flex_time(std::string_view text) {
  text = trim_ascii(text);
  if (text.size() < 8) return std::nullopt;
  // The ninth byte must begin a character, not continue one.
  if (text.size() > 8 && (static_cast<unsigned char>(text[8]) & 0xC0) == 0x80) return std::nullopt;
  std::string_view rest = text.substr(8);
  std::size_t skip = 0;
  while (skip < rest.size() && (is_digit(rest[skip]) || rest[skip] == '-')) ++skip;
  if (skip == rest.size()) return std::nullopt;
  std::string digits;
  for (char c : rest.substr(skip)) {
    if (is_digit(c)) digits.push_back(c);
  }
  if (digits.size() != 4 && digits.size() != 6) return std::nullopt;
  FlexTime t;
  t.hour = std::stoi(digits.substr(0, 2));
  t.minute = std::stoi(digits.substr(2, 2));
  t.second = digits.size() == 6 ? std::stoi(digits.substr(4, 2)) : 0;
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

double flex_number(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string cleaned;
  for (char c : trim_ascii(*value)) {
    if (c != ',') cleaned.push_back(c);
  }
  return read_decimal(cleaned).value_or(0);
}

}  // namespace tessary::connect::ibkr
