// Reading a bank's OFX or QFX download: the text of the file becomes the bank and card statements
// it holds. One tag scanner reads both forms (SGML 1.x with unclosed leaves, XML 2.x); it looks
// elements up by the literal text of their start tag and builds no tree, so every look-up is a
// substring search and a whole file reads in time linear in its size, closed or not.
//
// Pure: no database. Amounts stay texts until the import knows the ledger account's currency and
// turns them into minor units with parse_amount. Investment statements are not read here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/money/amounts.h"

namespace tessary::connect::ofx {

// A balance aggregate (LEDGERBAL or AVAILBAL).
struct OfxBalance {
  std::string amount_text;            // BALAMT as read
  std::optional<std::string> as_of;   // "2024-01-31T17:00:00.000Z"; none when DTASOF is missing
                                      //   or does not read
  bool operator==(const OfxBalance&) const = default;
};

// One STMTTRN.
struct OfxTxn {
  std::string amount_text;                     // TRNAMT as read, trimmed, entities decoded
  std::string name;                            // NAME, else MEMO, else empty
  std::optional<std::string> fitid;            // FITID
  std::optional<std::string> memo;             // MEMO
  std::optional<std::string> correct_fitid;    // CORRECTFITID
  std::optional<std::string> correct_action;   // CORRECTACTION, upper-cased
  Date posted;                                 // the first eight digits of DTPOSTED
  bool operator==(const OfxTxn&) const = default;
};

// One bank or card statement.
struct OfxStatement {
  std::string source_account_id;               // ACCTID of the account aggregate; never empty
  std::string account_type;                    // "CREDITCARD" for a card; else ACCTTYPE or "CHECKING"
  std::string currency;                        // CURDEF upper-cased, "USD" without one
  std::vector<OfxTxn> transactions;            // in file order
  std::optional<std::string> org;              // ORG of the file's first FI aggregate
  std::optional<std::string> fid;              // FID of that aggregate
  std::optional<OfxBalance> ledger_balance;    // LEDGERBAL
  std::optional<OfxBalance> available_balance; // AVAILBAL
  std::optional<Date> start;                   // DTSTART of the transaction list
  std::optional<Date> end;                     // DTEND of the transaction list
  std::size_t file_position = 0;               // where the statement starts in the document, so that
                                               //   callers can show the file's own order
  bool operator==(const OfxStatement&) const = default;
};

// The file's last-modification time, when known; it only helps place a balance's time of day.
using FileTime = std::optional<std::chrono::system_clock::time_point>;

// ---- reading ----

// The text of a file's bytes: the bytes unchanged when they are valid UTF-8, else one character
// per byte by Windows-1252 (its five unassigned bytes become the code points of the same number).
std::string decode_file_text(std::string_view bytes);

// Every statement of the document: card statements first, then bank statements, each in file
// order. Outcomes: the statements; Invalid "not an OFX or QFX file: there is no <OFX> in it",
// "a statement in the file names no account", "this is a brokerage statement; bring brokerage
// activity in through the brokerage's own import" (only an investment statement), or "the file
// holds no bank or card statement". Anything else malformed is passed over in silence.
Result<std::vector<OfxStatement>> parse_document(std::string_view text, const FileTime& file_time);

// The contents of every element named `tag` in `text`: each runs from its start tag to the next
// end tag or start tag of the same name, or to the end of the text. Views into `text`.
std::vector<std::string_view> elements(std::string_view text, std::string_view tag);
// The value of the first leaf `tag` in `text`: up to the next "<", trimmed, entities decoded;
// none when missing or empty.
std::optional<std::string> leaf_value(std::string_view text, std::string_view tag);
// The balance aggregate `aggregate` ("LEDGERBAL" or "AVAILBAL") of a statement's text; none
// without one or without its BALAMT.
std::optional<OfxBalance> read_balance(std::string_view statement, std::string_view aggregate,
                                       const FileTime& file_time);
// An OFX amount text in minor units of a currency with `minor_units` decimals, rounded half away
// from zero beyond them; white space anywhere is dropped, and without a "." a "," is the decimal
// point. None when the text is no amount or does not fit.
std::optional<std::int64_t> parse_amount(std::string_view text, std::uint32_t minor_units);

}  // namespace tessary::connect::ofx
