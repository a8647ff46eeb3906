// The Flex statement reader: the XML report of a broker Flex query as plain records. It only
// reads: no database, no minor units, no account decisions (the import does those).
//
// Apart from text that is not XML, reading never fails: a row without what it needs is left out,
// a missing text is empty, a missing or unreadable number is 0. A document type declaration is
// refused outright, so that no entity of the file's own is ever expanded or fetched; only the
// predefined entities and character references are resolved.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/money/amounts.h"

namespace pugi {
class xml_document;
}

namespace tessary::connect::ibkr {

// A time of day without zone, as the broker writes it (New York time).
struct FlexTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  auto operator<=>(const FlexTime&) const = default;
};

// A row's `accountId` below is its own attribute when present (even empty), else the statement's.

struct FlexTrade {
  std::string accountId;
  std::string currency;
  std::string symbol;
  std::string description;
  std::string assetCategory;       // "STK", "OPT", "FUT" ...
  std::string tradeID;             // never empty: tradeID, else transactionID
  std::string ibOrderID;           // ibOrderID, else orderID; trimmed
  std::string buySell;             // as written
  std::string openCloseIndicator;  // as written
  Date date;                       // futures: dateTime first; others: tradeDate first
  std::optional<FlexTime> time;    // dateTime, else orderTime
  double quantity = 0;             // signed as the broker writes it
  double tradePrice = 0;
  double ibCommission = 0;         // usually negative
  double netCash = 0;
  double fifoPnlRealized = 0;
  bool operator==(const FlexTrade&) const = default;
};

struct FlexCash {
  std::string accountId;
  std::string currency;
  std::string type;           // the broker's kind of cash line ("Dividends", "Withholding Tax" ...)
  std::string symbol;
  std::string description;
  std::string transactionID;  // never empty
  double amount = 0;
  Date date;                  // dateTime, else settleDate, else reportDate
  bool operator==(const FlexCash&) const = default;
};

struct FlexTransfer {
  std::string accountId;
  std::string currency;
  std::string symbol;
  std::string description;    // description when not empty, else type
  std::string transactionID;  // never empty
  double quantity = 0;        // negative for a positive quantity with direction OUT
  double positionAmount = 0;
  double cashTransfer = 0;
  Date date;                  // dateTime, else date, else reportDate
  bool operator==(const FlexTransfer&) const = default;
};

struct FlexPosition {
  std::string assetCategory;
  std::string symbol;
  double markPrice = 0;
  std::optional<Date> reportDate;
  bool operator==(const FlexPosition&) const = default;
};

struct FlexCashBalance {
  std::string accountId;
  std::string currency;       // empty for the base-currency summary row
  double endingCash = 0;
  std::optional<Date> date;   // the row's toDate, else the statement's
  std::optional<double> nav;  // the statement's latest net asset value in base currency
  bool operator==(const FlexCashBalance&) const = default;
};

struct FlexStatement {
  std::vector<FlexTrade> trades;
  std::vector<FlexCash> cash;
  std::vector<FlexTransfer> transfers;
  std::vector<FlexCashBalance> balances;
  std::vector<FlexPosition> positions;
  bool operator==(const FlexStatement&) const = default;
};

// Every "FlexStatement" element of the text, in document order (none: an empty list).
// Invalid "IBKR statement is not XML: {reason}" for text the XML reader refuses, a document type
// declaration included.
Result<std::vector<FlexStatement>> parse_flex_statement(std::string_view xml);

// "20240115", "20240115;093000", "2024-01-15", "2024-01-15, 09:30:00" -> 2024-01-15; none for
// "01/15/2024", "2024-1-5", "" and impossible dates.
std::optional<Date> parse_flex_date(std::string_view text);
// "20240115;093000" or "2024-01-15 09:30:00" -> 09:30:00; none without a time part.
std::optional<FlexTime> parse_flex_time(std::string_view text);
// An attribute as a number: trimmed, commas removed; absent or unreadable -> 0.
double flex_number(std::optional<std::string_view> value);

// ---- shared with the web service client ----

// Parses `xml` into `doc` with doctype nodes kept; the reader's fault text, or
// "document type declarations are not accepted", on failure.
std::optional<std::string> load_xml(pugi::xml_document& doc, std::string_view xml);
// Reads a decimal number (sign, digits, point, exponent) that fills the whole text.
std::optional<double> read_decimal(std::string_view text);
// ASCII white space trimmed from both ends.
std::string_view trim_ascii(std::string_view text);

}  // namespace tessary::connect::ibkr
