// The cash matcher: for one downloaded item, the register posting in the same account that is
// most likely the same money, and how sure that is. It writes nothing; callers store the answer
// in the queued row. The other side of a transfer is not its business.
//
// The one surprising rule: an entry that itself came from an earlier download of the same
// account is proposed only when nothing else is, and never with confidence (the bank may have
// sent the item again under another id).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// ---- many items at once ----
//
// An import matches thousands of items against the same few accounts. It reads each account's
// candidates once (every posting with one of the file's amounts in the file's dates widened by
// the window) and then answers each item as match_cash_pending would, remembering which postings
// the rows it queued claim.

// Postings claimed by rows queued since the candidates were read.
struct BatchClaims {
  std::unordered_set<std::string> matched;       // named as a row's match
  std::unordered_set<std::string> counterparts;  // named as a row's counterpart
};

// A posting as the cash matcher weighs it.
struct CashCandidate {
  std::string posting_id;
  std::string transaction_id;
  std::string date;                // "YYYY-MM-DD"
  std::chrono::sys_days day;       // date, read
  std::string status;              // "", "c" or "R"
  std::string payee;               // the entry's payee name, "" without one
  bool imported = false;           // the entry came from a download (not a phone entry)
  std::string first_account_id;    // account of the entry's first posting
  std::string first_account_name;  // its name
};

// The candidates of one account, by amount.
struct CashCandidates {
  std::string account_id;
  std::unordered_map<std::int64_t, std::vector<CashCandidate>> by_amount;
  // Where each entry's candidates sit in by_amount: (amount, index in its list).
  std::unordered_map<std::string, std::vector<std::pair<std::int64_t, std::size_t>>> by_transaction;
};

// The date ranges that cover `window` days either side of every day given, both ends included,
// joined where they touch or overlap; in date order. Reading the candidates of these ranges costs
// no more than asking day by day, however the days are spread.
std::vector<std::pair<Date, Date>> covering_ranges(std::vector<Date> days, int window);

// The amounts as a JSON array, for the batch reads' `json_each`.
std::string json_amounts(const std::vector<std::int64_t>& amounts);

// Every posting of `account_id` with one of `amounts` within the window of one of `days` that no
// queued row names as its match. Date: a stored date does not read; Db.
Result<CashCandidates> load_cash_candidates(db::LedgerDb& db, std::string_view account_id,
                                            const std::vector<Date>& days, const std::vector<std::int64_t>& amounts);
// The same for items given as (date, amount) pairs, keeping only the postings that lie within the
// window of an item of their own amount, the only ones choose_cash_match can pick for these
// items. The register is read once through the account-date index; only the postings kept are
// joined to their entries. Date: a stored date does not read; Db.
Result<CashCandidates> load_cash_candidates_near(db::LedgerDb& db, std::string_view account_id,
                                                 const std::vector<std::pair<Date, std::int64_t>>& items);
// match_cash_pending's answer from the candidates, leaving out the postings `claims` names as
// matched. REQUIRES: `date` and `amount` lie in what the candidates were read for.
MatchResult choose_cash_match(const CashCandidates& candidates, const BatchClaims& claims, const Date& date,
                              std::int64_t amount, std::string_view text);
// After an item's id was recorded on entry `transaction_id` (and, when given, the item cleared
// its posting `cleared`): later items see the entry as a download's and the posting cleared, as
// a fresh read would show them.
void note_recorded_download(CashCandidates& candidates, std::string_view transaction_id,
                            std::optional<std::string_view> cleared);

}  // namespace tessary::connect
