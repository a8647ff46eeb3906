// Payees: the list with its figures, finding a payee by name without regard to letter case, the
// aliases a payee keeps of its former names, and renaming, merging and deleting payees. Resolving
// a transaction's payee text when it is saved is the transaction module's (exact name).
//
// A payee is a row of `payees`: transactions name it by identifier, bills (`schedules.payee`) and
// waiting downloads (`pending_txns.payee`) by its name as text, matched exactly. Every change here
// keeps the three in step. Names from the user are trimmed of Unicode white space; "without regard
// to case" folds the ASCII letters A to Z only, as SQLite's NOCASE does. Whenever a name becomes a
// payee's own name, an alias spelled the same way (ASCII case ignored) is deleted.
//
// Every function takes the open connection and keeps no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"

namespace tessary::payees {

// ---- records ----

// One listed payee and the figures the Payees screen shows.
struct PayeeSummary {
  std::string id;                             // the payee's identifier
  std::string name;                           // its name as stored
  std::int64_t entries = 0;                   // transactions naming it
  std::int64_t reconciled = 0;                // of those, transactions holding an "R" posting
  std::optional<std::string> last_used;       // greatest date of those transactions; absent when none
  std::int64_t references = 0;                // bills + waiting downloads (any state) whose payee text is its name exactly
  std::optional<std::string> usual_category;  // path of the category its transactions post to most; absent when none
  std::vector<std::string> aliases;           // its other names, in NOCASE order; empty when none
};

// What a rename or merge moved. A plain rename gives four zeros.
struct PayeeMergeResult {
  std::int64_t entries = 0;     // transactions moved to the kept payee
  std::int64_t reconciled = 0;  // of those, transactions holding an "R" posting (counted before the move)
  std::int64_t references = 0;  // bill and waiting-download rows whose payee text took the kept name
  std::int64_t removed = 0;     // payees deleted by the merge
};

// ---- reading ----

// Every payee with its figures, ordered by name under NOCASE; six statements whatever the number
// of payees. Db: a statement failed; NotFound: a usual category's parent link names no row.
Result<std::vector<PayeeSummary>> list(db::LedgerDb& db);
// Up to `limit` (clamped into 1..200) payee names LIKE `prefix` + "%" (the prefix as typed, so
// "%" and "_" keep their LIKE meaning): the name equal to the trimmed prefix apart from ASCII case
// first, then by name NOCASE, then byte order. Db on failure.
Result<std::vector<std::string>> names_by_prefix(db::LedgerDb& db, std::string_view prefix, std::int64_t limit);
// The payee whose name equals `name` apart from ASCII case (the caller trims); none when no payee
// has it; of two such payees, either. Db on failure.
Result<std::optional<std::string>> find_by_name(db::LedgerDb& db, std::string_view name);
// The payee's name. NotFound "payee {id}".
Result<std::string> name_of(db::LedgerDb& db, std::string_view id);

// ---- identity and aliases ----

// The payee of `name` (trimmed, ASCII case ignored), created when there is none; a created payee
// drops an alias of its name. Invalid "a payee needs a name"; Db (a failed alias deletion leaves
// the new payee in place).
Result<std::string> ensure(db::LedgerDb& db, std::string_view name);
// After `payee_id` took `new_name` in place of `old_name`: an alias spelled like the new name is
// deleted, and the old name becomes an alias of the payee (taken from any other payee) unless the
// two differ only in ASCII case. Db on failure.
Result<void> keep_alias(db::LedgerDb& db, std::string_view old_name, std::string_view new_name,
                        std::string_view payee_id);
// Deletes the alias `alias` (trimmed, ASCII case ignored); no such alias is no error. Db on failure.
Result<void> forget_alias(db::LedgerDb& db, std::string_view alias);

// ---- changing ----

// Renames the payee; bills and downloads under the old name follow, and the old name stays as an
// alias. When another payee already has the new name (ASCII case ignored), the rename becomes a
// merge into it and the merge's figures are returned; otherwise four zeros. Invalid "a payee needs
// a name"; NotFound "payee {id}"; Db (the savepoint "payee_rename" undoes a partial rename).
Result<PayeeMergeResult> rename(db::LedgerDb& db, std::string_view id, std::string_view new_name);
// The writes of a plain rename, inside the caller's savepoint. Db on failure.
Result<void> rename_rows(db::LedgerDb& db, std::string_view id, std::string_view new_name,
                         std::string_view old_name);
// Folds every payee of `from` (in order, those equal to `into` left out) into `into`: their
// transactions, bills, downloads and aliases move, their names become aliases, their rows go.
// Runs inside the savepoint "payee_merge"; any failure leaves the ledger as it was. NotFound
// "payee {id}" (also for an id listed twice); Invalid "pick at least one other payee to merge in";
// Db.
Result<PayeeMergeResult> merge(db::LedgerDb& db, const std::vector<std::string>& from, std::string_view into);
// Deletes a payee that nothing names (its aliases and icon go with it). NotFound "payee {id}";
// Invalid "{name} is still used by {n} entries; merge it instead" ("entry" for 1); Db.
// (Named so because `delete` is a keyword.)
Result<void> delete_payee(db::LedgerDb& db, std::string_view id);

}  // namespace tessary::payees
