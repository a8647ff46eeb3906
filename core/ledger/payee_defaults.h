// What a new register entry takes from its payee's earlier entries: the other side (a category, a
// transfer account or a whole split), the memo, and an amount when the payee's amounts in the
// account are steady. Reads only; the page decides which fields it may fill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/rows.h"

namespace tessary::ledger {

// One posting of a split on the other side: account_id, kind (as stored), name (the account's own
// name), amount (minor units of that account, signed as posted) and memo (the posting's own).
using PayeeDefaultLeg = DefaultSplitRow;

// The defaults for a new entry; the `payee_defaults` command writes these fields in this order.
// The empty record (nothing found) has found and is_split false, every optional absent, no legs.
struct PayeeDefaults {
  bool found = false;                           // an entry of the payee was found
  std::optional<std::string> other_account_id;  // the entry's one other side, when it has exactly one
  std::optional<std::string> other_kind;        // that account's kind as stored
  std::optional<std::string> other_name;        // that account's own name (not a category path)
  bool is_split = false;                        // the entry has two or more other sides
  std::vector<PayeeDefaultLeg> legs;            // those other sides in seq order, when is_split
  std::optional<std::string> memo;              // the entry's memo; when it has none (NULL, not
                                                //   empty) and one other side, that posting's memo
  std::optional<std::int64_t> amount;           // proposed amount for the account, its minor units,
                                                //   negative = money out
  std::optional<std::string> last_date;         // date of the entry the defaults came from
};

// The defaults for a new entry of `payee` (trimmed; ASCII letter case ignored, as SQLite's lower())
// in `account_id`:
//   1. the model is the payee's newest entry with a posting in the account (newest date, then
//      latest created), else the payee's newest entry in any account;
//   2. the other side is every posting of the model outside the account except the equity
//      "Currency Exchange" posting: one gives other_*, two or more a split whose amount is the
//      account's own posting in the model;
//   3. when the payee's last two or three entries in the account all posted the same amount
//      there, that amount is proposed (replacing a split's).
// Outcomes: the defaults (the empty record for a blank name or a payee without entries; an
// unknown account is no error); Db.
Result<PayeeDefaults> payee_defaults(db::LedgerDb& db, std::string_view payee, std::string_view account_id);

// One payee and account to find defaults for.
struct PayeeAccount {
  std::string payee;       // as typed; trimmed and compared as payee_defaults does
  std::string account_id;  // the account of the new entry
};

// The defaults of many pairs at once, for builders that need them for a whole list (the phone
// pack): element i is exactly what payee_defaults(db, pairs[i].payee, pairs[i].account_id) gives.
// The pairs of one payee (names alike as payee_defaults compares them) share its lookups; the
// walk of its entries in an account stops as soon as older entries can no longer change the
// steady amount; and the postings of every chosen entry come in one read.
// Outcomes: the defaults, one per pair in their order; Db.
Result<std::vector<PayeeDefaults>> payee_defaults_of_pairs(db::LedgerDb& db, const std::vector<PayeeAccount>& pairs);

}  // namespace tessary::ledger
