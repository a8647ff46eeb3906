// One entry file the phone left in the outbox: its strict reading and what it does to the ledger.
// A "transaction" entry joins the review queue under the source "phone" and the entry's own id;
// it is never booked directly. A "withdraw" entry takes back an entry the user deleted on the
// phone: the queued item goes, or, when the entry has not arrived yet, its id is recorded so
// that it never will. Listing the outbox and moving the files is mobile/outbox.h's.
//
// The reading is strict because the file comes from outside: one JSON object and nothing after
// it, no key given twice (anywhere in the text), every known key of its JSON type, amounts whole
// 64-bit integers. Unknown keys are ignored; keys may come in any order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/user_file.h"
#include "core/db/connection.h"

namespace tessary::mobile {

// An entry file is a few hundred bytes; anything above this is not read at all.
inline constexpr std::uint64_t kEntryFileLimit = user_file::kMiB;

// What every entry file says first: whose entry it is and what to do with it.
struct OutboxHead {
  std::string id;                    // the entry's id as the phone made it; required
  std::string kind = "transaction";  // "transaction" or "withdraw" (checked by the import)
  bool operator==(const OutboxHead&) const = default;
};

// A whole "transaction" entry. Texts are as written; the import trims them.
struct OutboxEntry {
  std::string id;                            // required; the queue item's native id as written
  std::string kind = "transaction";          // read again, not used again
  std::string device;                        // the phone's name; empty when missing
  std::string created_at;                    // when the phone recorded it; not used
  std::string account_id;                    // required; a balance-sheet account
  std::string date;                          // required; "YYYY-MM-DD"
  std::int64_t amount = 0;                   // required; minor units, register sign
  std::optional<std::string> payee;          // null or missing: none
  std::optional<std::string> category_path;  // "Auto:Fuel"; null or missing: none
  std::optional<std::string> memo;           // null or missing: none
  bool operator==(const OutboxEntry&) const = default;
};

// What one import did.
enum class EntryOutcome {
  Withdrawn,         // withdraw: the queued item went, or the id was recorded before its entry
  LeftInRegister,    // withdraw: the entry was accepted into the register; nothing changed
  AlreadyWithdrawn,  // withdraw: the id was already recorded without a transaction
  Queued,            // transaction: the entry joined the review queue
  AlreadyImported,   // transaction: the id is already recorded or queued; nothing changed
};

// The head and the whole entry of an entry file's text. Invalid "not an entry: {fault}", the
// fault naming the key and its line and column: the JSON reader's syntax error (an empty text,
// text after the object), "the key "{k}" is given twice", "invalid type for "{k}": expected
// {what}" (an amount with a fraction or beyond 64 bits is no integer), "missing field "{k}""
// (the first one missing in field order, at the object's closing brace), or "expected an
// object". The head reads only `id` and `kind`; other keys are not looked at.
Result<OutboxHead> read_outbox_head(std::string_view text);
Result<OutboxEntry> read_outbox_entry(std::string_view text);

// Reads the entry file at `path` and acts on it; the first failure ends the import and a failure
// leaves the ledger as it was. Outcomes: the EntryOutcome; the user-file reader's refusals
// (not a file, over kEntryFileLimit); Io for a failed read or bytes that are not UTF-8; the
// readers' Invalid; Invalid "no id" for a blank id, "unknown kind {kind}" for a kind other than
// exactly "transaction" or "withdraw"; Date for a date that is no calendar day; NotFound
// "account {id}" unless the account is a balance-sheet account; the amount-range refusal; Db.
Result<EntryOutcome> import_phone_entry(db::LedgerDb& db, const std::filesystem::path& path);

}  // namespace tessary::mobile
