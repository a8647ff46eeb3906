// The bank's own side of linked accounts: the balances it last reported (kept in link_accounts),
// the items it still holds as pending (never register entries), and the accounts that received
// downloads straight into the register since the user last looked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::connect {

// The latest figures a bank reported for one ledger account, in register sign at the scale
// their writer used.
struct BankBalance {
  std::string account_id;                 // the ledger account
  std::int64_t current = 0;               // the bank's current balance
  std::optional<std::int64_t> available;  // the available balance, when reported
  std::optional<std::string> currency;    // the bank's currency code, when reported
  std::string as_of;                      // when the bank gave them
  std::optional<std::string> bank_type;   // the bank's account type ("depository" ...)
};

// An item the bank holds as pending, with the register posting it would match.
struct BankPendingItem {
  std::string native_id;                       // the bank's transaction id
  std::string account_id;                      // the ledger account
  Date date;                                   // as the bank sent it
  std::int64_t amount = 0;                     // register sign
  std::string description;                     // trimmed
  std::optional<std::string> match_posting_id; // the posting it would match
  std::optional<std::string> match_note;       // the matcher's note
};

// Downloads counted into an account's register since the user last looked.
struct AccountActivity {
  std::string account_id;
  std::int64_t arrived = 0;
  std::string at;  // when the latest count was noted
};

// Per ledger account the figures with the latest as_of of its enabled links; by account id. Db.
Result<std::vector<BankBalance>> latest_bank_balances(db::LedgerDb& db);

// The account's bank-held items, newest first, each matched against the register. Date for a
// stored date that does not read; errors of the matcher; Db.
Result<std::vector<BankPendingItem>> list_bank_pending(db::LedgerDb& db, std::string_view account_id);
// Writes (or refreshes) a pending item reported by the bank-link service, whose amount counts
// money leaving the account as positive: it is stored negated, scaled to `minor_units`. Db.
Result<void> upsert_bank_pending(db::LedgerDb& db, std::string_view account_id, std::string_view native_id,
                                 std::string_view date, std::string_view name, double amount,
                                 std::uint32_t minor_units);
// Forgets one item; none is no error. Db.
Result<void> delete_bank_pending(db::LedgerDb& db, std::string_view native_id);
// Forgets the items of a link's accounts that are not among `still_pending`. Db.
Result<void> prune_bank_pending(db::LedgerDb& db, std::string_view item_label,
                                const std::vector<std::string>& still_pending);

// Counts `arrived` more downloads for the account (a seen count starts again); 0 or less does
// nothing. Db.
Result<void> note_account_activity(db::LedgerDb& db, std::string_view account_id, std::int64_t arrived);
// The counts the user has not seen, in table order. Db.
Result<std::vector<AccountActivity>> unseen_account_activity(db::LedgerDb& db);
// The user has looked at the account; an account without a count is left as it is. Db.
Result<void> mark_activity_seen(db::LedgerDb& db, std::string_view account_id);

}  // namespace tessary::connect
