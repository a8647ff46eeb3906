// The cash matcher: for one downloaded item, the register posting in the same account that is
// most likely the same money, and how sure that is. It writes nothing; callers store the answer
// in the queued row. The other side of a transfer is not its business.
//
// The one surprising rule: an entry that itself came from an earlier download of the same
// account is proposed only when nothing else is, and never with confidence (the bank may have
// sent the item again under another id).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::connect {

// A matcher's answer for one item.
struct MatchResult {
  std::optional<std::string> posting_id;  // the proposed posting; none when state is "new"
  std::optional<std::string> note;        // the sentence for the reviewer; none when "new"
  std::string state = "new";              // "new", "matched" or "unsure"
  bool cleared = false;                   // "matched" and the posting already has a status
  bool operator==(const MatchResult&) const = default;
};

// How many days either side of the item a candidate may lie (both ends included), and the first
// distance that is no longer a confident match.
inline constexpr int kMatchWindowDays = 10;
inline constexpr int kUnsureFromDays = 4;

// "3/5" for "2024-03-05": month and day without leading zeros; a text shorter than 10 bytes is
// returned as it is.
std::string short_date(std::string_view date);

// The best posting of `account_id` with exactly `amount` within the window around `date`, leaving
// out every posting some queued row already names as its match. `text` is the item's
// description; it only decides whether the note names the entry's payee.
// Date: a candidate's stored date does not read; Db.
Result<MatchResult> match_cash_pending(db::LedgerDb& db, std::string_view account_id, const Date& date,
                                       std::int64_t amount, std::string_view text);

}  // namespace tessary::connect
