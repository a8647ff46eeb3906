// Reading QIF files: the bytes of a file become text (decode_text), the text becomes a plain
// in-memory model (parse_qif) without touching the ledger. Booking the model is qif/import.h.
//
// The reader is lenient: amounts, prices and quantities stay text for the importers to read,
// missing fields get defaults, problems it can step over become warnings, and it stops only when
// a register record has no usable date. The surprising rule: without any account record, every
// register record of the file lands in one nameless account, whatever later register headers say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/money/amounts.h"

namespace tessary::qif {

// ---- records ----
// Shared field rules: an optional text is absent when its line is missing or its value is empty
// after trimming Unicode white space; present texts are trimmed. `line` is the 1-based number of
// the record's first line in the file.

// The status of a record's first C line: one character R/r/X/x is reconciled, C/c/* cleared.
enum class QifStatus { None, Cleared, Reconciled };

struct QifSplit {
  std::string amount = "0";              // the split's $ value as written; "0" when it had none
  std::optional<std::string> category;   // S: a category, or an account name in brackets
  std::optional<std::string> memo;       // E
};

// One record of a bank, cash, card, asset or liability register.
struct QifTransaction {
  std::string amount = "0";              // first T, else first U, trimmed; "" for an empty line
  std::vector<std::string> address;      // every A line, trailing white space removed
  std::vector<QifSplit> splits;          // from the S, E and $ lines in line order
  std::optional<std::string> num;        // N
  std::optional<std::string> payee;      // P
  std::optional<std::string> memo;       // M
  std::optional<std::string> category;   // L as written: "Cat:Sub/Class" or "[Account]"
  std::size_t line = 0;
  Date date;                             // first D line
  QifStatus status = QifStatus::None;
};

// One record of an investment register.
struct QifInvestTransaction {
  std::string action;                         // first N, trimmed; empty when none
  std::optional<std::string> security;        // Y
  std::optional<std::string> price;           // I
  std::optional<std::string> quantity;        // Q
  std::optional<std::string> amount;          // first T, else first U
  std::optional<std::string> commission;      // O
  std::optional<std::string> payee;           // P
  std::optional<std::string> memo;            // M
  std::optional<std::string> category;        // L: a category or "[Account]"
  std::optional<std::string> transfer_amount; // first $
  std::size_t line = 0;
  Date date;                                  // first D line
  QifStatus status = QifStatus::None;
};

struct QifAccount {
  std::string type;                                  // T of the account record, else the X of
                                                     //   the first register header met; may be ""
  std::vector<QifTransaction> transactions;
  std::vector<QifInvestTransaction> invest_transactions;
  std::optional<std::string> name;                   // absent only for the nameless account
  std::optional<std::string> description;
};

struct QifCategory {
  std::string name;                         // N
  std::optional<std::string> description;   // D
  bool income = false;                      // the record has an I line, whatever its value
};

struct QifClass {
  std::string name;                         // N (class and tag lists alike)
  std::optional<std::string> description;   // D
};

struct QifSecurity {
  std::string name;                         // N
  std::optional<std::string> symbol;        // S
  std::optional<std::string> type;          // T
};

struct QifPrice {
  std::string symbol;                       // quotes removed
  std::string price;                        // as written, trimmed
  Date date;
};

// The result of reading one file.
struct QifFile {
  std::vector<QifAccount> accounts;          // in order of first appearance
  std::vector<QifCategory> categories;
  std::vector<QifClass> classes;
  std::vector<QifSecurity> securities;
  std::vector<QifPrice> prices;
  std::vector<std::string> warnings;         // in file order
  std::uint64_t skipped_prices = 0;          // price records that did not read
  std::uint64_t memorized_skipped = 0;       // records of memorized-transaction lists
};

// ---- functions ----

// The text of a file's bytes; never fails. A UTF-8 byte-order mark is dropped; valid UTF-8 is
// kept as it is; otherwise a byte-order mark picks UTF-8, UTF-16LE or UTF-16BE, and without one
// the bytes are windows-1252. Malformed input and bytes windows-1252 leaves undefined become
// U+FFFD.
std::string decode_text(std::string_view bytes);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points beyond
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The file model of a decoded text; `day_first` goes to every date. Outcomes: the file; Qif
// "transaction without a date" or "investment transaction without a date" at a register record
// without a D line; Qif with the text "invalid date '{}'" at a record whose D line does not read.
Result<QifFile> parse_qif(std::string_view text, bool day_first);

// A QIF date: ISO "YYYY-M-D", else three numbers cut at ' - . / with two-digit years given a
// century (00-49 and any year after an apostrophe: 20xx; 50-99: 19xx) and a month of 13 or more
// traded with a day of 12 or less. The year must be 9999 or less. Date carrying the trimmed text
// on every failure.
Result<Date> parse_qif_date(std::string_view text, bool day_first);

// Unicode lower case of UTF-8 text (invalid sequences become U+FFFD); the import's name keys.
std::string lower_text(std::string_view text);

// What an L (or S) text names, read the one way the import and the currency plan both read it.
// An account's name may hold a "/" ("[Konto/EUR]"), so in a text that begins with "[" the class
// is looked for only after the first "]".
struct CategoryText {
  std::string_view category;                // trimmed; an account keeps its brackets
  std::optional<std::string_view> class_;   // the trimmed part after the "/"; absent when empty
};
CategoryText read_category_text(std::string_view text);

// The account a category names in brackets, trimmed (possibly empty); none for a category path.
std::optional<std::string_view> bracketed_account(std::string_view category);

}  // namespace tessary::qif
