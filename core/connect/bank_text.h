// Bank texts as matching keys, and the payee vocabulary: every text the ledger already ties to a
// payee (its name, the memos of downloads booked under it, its aliases), each turned into the
// same key, so that a new download's description can be recognised.
//
// A key is the lower-cased letters and digits of a text's words run together; the word ends say
// where each word stopped. "SQ *Blue Bottle Coffee #12" gives bluebottlecoffee12 with word ends
// 4, 10, 16, 18 (a short card-processor prefix before "*" is dropped).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect {

// A text reduced to its matching key.
struct CleanedPayeeText {
  std::string text;                     // the words' letters and digits, lower-cased, run together
  std::vector<std::size_t> word_ends;   // byte offset after each word, ascending
  bool operator==(const CleanedPayeeText&) const = default;
};

// One text the ledger ties to a payee.
struct PayeeVocabularyEntry {
  CleanedPayeeText cleaned;   // the text's key
  std::string payee_id;       // the payee
  std::string text;           // as stored: a payee name, a download's memo or an alias
  std::uint64_t use_count = 0;  // transactions naming the payee
};

// The key of a text. Never fails; a text without words gives an empty key.
CleanedPayeeText clean_payee_text(std::string_view text);

// Every payee name, memo of a download (sources ofx, plaid, simplefin, csv) booked under a payee,
// and alias that is no payee's name, as entries; texts whose key is 3 bytes or shorter are left
// out. The connection keeps what it read until a transaction's payee, memo or source, a payee or
// an alias changes, here or in another connection's commit (db/counted_memo.h). Db.
Result<std::vector<PayeeVocabularyEntry>> load_payee_vocabulary(db::LedgerDb& db);

}  // namespace tessary::connect
