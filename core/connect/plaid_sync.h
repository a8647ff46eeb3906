// One run of the Plaid bank-link sync: the rows already waiting are brought up to date and the
// matched ones accepted; then each link's accounts are refreshed, a brokerage link's activity and
// holdings downloaded (invest_sync.h), and its transaction changes, gathered page by page, are
// applied in one savepoint per link. A download that plainly confirms
// an entry already in the register clears that entry instead of waiting for review.
//
// Access tokens are only handed to the service calls: never stored, shown or put in a result.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/connect/bank_text.h"
#include "core/connect/cash_match.h"
#include "core/connect/plaid/client.h"
#include "core/connect/sync_result.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::connect {

// A stored Plaid link.
struct PlaidItem {
  std::string label;         // the link's name; keys its sync_state and link_accounts rows
  std::string access_token;  // secret
};

// The outcome of a run.
struct PlaidSyncRun {
  std::vector<SyncItemResult> items;  // one per link, in the order given
  SyncTotals totals;
};

// A link's gathered changes.
struct PlaidChanges {
  std::vector<plaid::PlaidTransaction> added;
  std::vector<plaid::PlaidTransaction> modified;
  std::vector<std::string> removed;  // transaction ids
  std::string next_cursor;           // the last page's
};

// The run. `account_links` maps a service account id to a ledger account name for accounts seen
// for the first time. A link's service failure or failed apply lands in its result; the run
// itself fails (with that error) only on a database failure outside the links' applies.
Result<PlaidSyncRun> apply_plaid_sync(db::LedgerDb& db, const plaid::PlaidClient& client,
                                      const std::vector<PlaidItem>& items,
                                      const std::map<std::string, std::string>& account_links);

// Applies one link's changes and stores its cursor. `bank_held` is the answer of the bank-held
// window asked before the savepoint (none when that request failed). On a first sync, downloads
// dated before an account's last posting less 7 days are only recorded as seen, and a match to
// an entry already cleared counts as already there. Adds to `result` and `totals`.
// REQUIRES: a savepoint is open; the caller rolls it back on failure.
// Date "invalid date '{}'" for a download's date; the amount-range refusal; Db.
Result<void> sync_plaid_transactions(db::LedgerDb& db, const PlaidChanges& changes,
                                     const std::optional<std::vector<plaid::PlaidTransaction>>& bank_held,
                                     std::string_view label, std::uint32_t home_minor_units, bool first_sync,
                                     const std::vector<PayeeVocabularyEntry>& vocabulary, SyncItemResult& result,
                                     SyncTotals& totals);

// A download that `match` ties to a register posting, booked there instead of being queued. On a
// first sync a match to an entry already cleared counts as already there (its id recorded with
// that entry); otherwise the posting gets status "c" when it has none, the id is recorded and the
// download counts as added and cleared. Returns false (nothing written) when the download is to
// be queued: no confident match, or its posting is gone. Db.
Result<bool> book_onto_match(db::LedgerDb& db, const MatchResult& match, bool first_sync, std::string_view native_id,
                             std::string_view account_id, SyncItemResult& result, SyncTotals& totals);

// The latest posting date of the account; none without postings. Date for a stored date that
// does not read; Db.
Result<std::optional<Date>> last_posting_date(db::LedgerDb& db, std::string_view account_id);

// The notice of a link that refused to share its brokerage accounts: `with_bank` when it
// downloads bank transactions too, else it is asked for them from the next download on.
std::string investments_refused_notice(std::string_view label, bool with_bank);

// Puts a service failure of one of a link's steps (accounts, activity, transaction pages) into
// its result: the display text, the service's code (none when the service gave none), and
// whether the user must sign in again.
void note_plaid_failure(const plaid::PlaidError& error, SyncItemResult& result);

}  // namespace tessary::connect
