// The review queue: downloads waiting in `pending_txns` until the user accepts, dismisses or sets
// them aside, and `imported_ids`, the items already taken from outside (so that a later download
// of the same item is not queued again). Matching, acceptance and the review actions work on the
// queue through these reads and writes; none of them keeps state or opens a savepoint of its own.
//
// Amounts of queued rows are in register sign: the amount the row's posting in its account will
// carry once accepted (money in positive, money out negative, whatever the account kind).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::connect {

// A queued row as the review reads it, with its labels. Optional texts are absent for NULL.
struct PendingTxn {
  std::string id;                                      // the row's UUID
  std::string source;                                  // sender tag ("plaid", "ofx", "phone" ...)
  std::string native_id;                               // the sender's own id of the item
  std::string source_account_id;                       // the sender's id of the outside account
  std::string account_id;                              // the ledger account the item is for
  std::string account_name;                            // that account's name
  std::string date;                                    // "YYYY-MM-DD" as stored
  std::int64_t amount = 0;                             // minor units, register sign
  std::string description;                             // the item's text as sent
  std::optional<std::string> payee;                    // proposed, then edited by the user
  std::optional<std::string> category_id;              // category, or another account (transfer)
  std::optional<std::string> category_path;            // label of category_id (see load_pending)
  std::optional<std::string> memo;                     // memo for the entry
  std::string state;                                   // "new", "matched", "unsure", "skipped"
  std::optional<std::string> match_posting_id;         // the posting accepting would clear
  std::optional<std::string> match_note;               // note shown with a match or pairing
  std::optional<std::string> match_transaction_id;     // transaction of match_posting_id, if any
  std::string fetched_at;                              // when the item was queued
  std::string kind;                                    // "cash" or "invest"
  std::optional<std::string> action;                   // investment action word
  std::optional<std::string> security;                 // security name as sent
  std::optional<std::string> symbol;                   // ticker symbol
  std::optional<std::int64_t> quantity_e8;             // shares x 10^8
  std::optional<std::int64_t> price_e6;                // price x 10^6
  std::optional<std::int64_t> fees;                    // minor units, never negative
  std::optional<std::string> counterpart_posting_id;   // register posting of the transfer's other side
  std::optional<std::string> counterpart_pending_id;   // queued row of the transfer's other side
  std::optional<std::string> counterpart_transaction_id;  // transaction of counterpart_posting_id
  std::optional<std::string> counterpart_account;      // account name of the counterpart (posting first)
  std::optional<std::string> counterpart_account_id;   // that account's id

  bool operator==(const PendingTxn&) const = default;
};

// The two flags of a row that PendingTxn does not carry.
struct PendingFlags {
  bool counterpart_declined = false;  // the user said a proposed counterpart was another transaction
  bool kept_new = false;              // the user said the row is not the entry it was matched to
  bool operator==(const PendingFlags&) const = default;
};

// The counterpart columns of a row that points at another row, as they were before a change.
struct CounterpartLink {
  std::string row_id;                                  // the pointing row
  std::optional<std::string> counterpart_pending_id;   // its pointer
  std::optional<std::string> match_note;               // its note
  bool counterpart_declined = false;                   // its declined flag
  std::optional<std::string> category_id;              // its category
  bool operator==(const CounterpartLink&) const = default;
};

// An `imported_ids` record as stored.
struct ImportedRecord {
  std::optional<std::string> transaction_id;  // none: taken without an entry
  std::string imported_at;                    // first recording
  bool operator==(const ImportedRecord&) const = default;
};

// ---- reading ----

// Reads the 29 columns of the pending query into a record; category_path stays empty. Db for a
// column of the wrong type.
Result<PendingTxn> read_pending_row(const db::Statement& row);
// One queued row with its labels. NotFound "pending transaction {id}"; Db.
Result<PendingTxn> load_pending(db::LedgerDb& db, std::string_view id);
// Every queued row whose account exists, skipped ones too: by account name, then newest date
// first, then description (bytes). Category labels are looked up once per distinct category. Db.
Result<std::vector<PendingTxn>> list_pending(db::LedgerDb& db);
// Rows not skipped. Db.
Result<std::int64_t> count_pending(db::LedgerDb& db);
// (account id, rows not skipped) for every account with such rows; no order. Db.
Result<std::vector<std::pair<std::string, std::int64_t>>> pending_counts_by_account(db::LedgerDb& db);
// The row's two flags; none when there is no such row. Db.
Result<std::optional<PendingFlags>> read_pending_flags(db::LedgerDb& db, std::string_view id);

// The matchers ask, for every candidate posting, whether its entry came from a download and
// whether a queued row already claims it. These indexes answer both without reading the whole
// tables. They belong to no schema script, so that a ledger's schema version stays what other
// programs expect; the first match that needs them builds them.
Result<void> ensure_match_indexes(db::LedgerDb& db);

// ---- labels ----

// "Parent:Child" for an account; none when it does not exist or its parents loop. Db.
Result<std::optional<std::string>> account_path(db::LedgerDb& db, std::string_view account_id);
// A category's path, or "[name]" for any other account (a transfer); none when missing. Db.
Result<std::optional<std::string>> category_label(db::LedgerDb& db, std::string_view account_id);

// ---- writing ----

// Writes the record's 24 stored columns over the row of the same id or (source, native id); the
// row's two flags come back as 0. Returns the rows changed. Db (a constraint, a missing account).
Result<std::int64_t> upsert_pending_row(db::LedgerDb& db, const PendingTxn& row);
// Sets the row's two flags. Db.
Result<void> write_pending_flags(db::LedgerDb& db, std::string_view id, const PendingFlags& flags);

// Records that an item was taken: a new record gets the current time; an existing one only gets
// `transaction_id` replaced (none clears it). Db.
Result<void> record_imported_id(db::LedgerDb& db, std::string_view source, std::string_view native_id,
                                const std::optional<std::string>& transaction_id);
// Whether the item has a record, with or without a transaction. Db.
Result<bool> is_imported(db::LedgerDb& db, std::string_view source, std::string_view native_id);
// The item's record as stored; none without one. Db.
Result<std::optional<ImportedRecord>> read_imported(db::LedgerDb& db, std::string_view source,
                                                    std::string_view native_id);
// Puts the item's record back as it was: `record` none deletes it. Db.
Result<void> restore_imported(db::LedgerDb& db, std::string_view source, std::string_view native_id,
                              const std::optional<ImportedRecord>& record);

// ---- queueing many new rows ----
//
// An import queues thousands of cash rows. Rows handed to a QueuedRows wait in memory and are
// written many to a statement. Whoever reads or changes the queue while rows wait calls
// write_waiting first, so every statement sees the queue as row-by-row inserts would have left it;
// the rows keep the order they were added in (their rowid order).

// A new cash row as an import writes it: these 15 columns, the others keep their defaults.
struct NewQueueRow {
  std::string id;                               // a new UUID
  std::string source;                           // sender tag
  std::string native_id;                        // the sender's own id of the item
  std::string source_account_id;                // the sender's id of the outside account
  std::string account_id;                       // the ledger account
  std::string date;                             // "YYYY-MM-DD"
  std::int64_t amount = 0;                      // minor units, register sign
  std::string description;                      // the item's text
  std::string payee;                            // proposed payee
  std::optional<std::string> category_id;       // proposed category; none: NULL
  std::optional<std::string> memo;              // none: NULL
  std::string state;                            // "new", "matched" or "unsure"
  std::optional<std::string> match_posting_id;  // none: NULL
  std::optional<std::string> match_note;        // none: NULL
  std::string fetched_at;                       // when the import ran
};

class QueuedRows {
 public:
  // Queues the row; once a full statement's worth waits, writes them. Db (a constraint, a missing
  // account), for the row or one waiting before it.
  Result<void> add(db::LedgerDb& db, NewQueueRow row);
  // Writes every waiting row. Db as for add.
  Result<void> write_waiting(db::LedgerDb& db);

 private:
  std::vector<NewQueueRow> waiting_;
};

// Sorts texts into byte order (what std::sort gives), comparing their first eight bytes as one
// number before the rest: an import sorts tens of thousands of ids (the new rows' and the
// recorded ones), and ids nearly always differ there.
void sort_texts(std::vector<std::string>& texts);
void sort_texts(std::vector<const std::string*>& texts);

// ---- counterpart pointers ----

// The rows (other than `row_id` itself) that name `row_id` as their counterpart row. Db.
Result<std::vector<CounterpartLink>> links_to(db::LedgerDb& db, std::string_view row_id);
// Writes the pointer, note, flag and category of each link back where its row still exists. Db.
Result<void> restore_links(db::LedgerDb& db, const std::vector<CounterpartLink>& links);
// Rows naming `row_id` as counterpart lose the pointer and their note. Db.
Result<void> clear_counterpart_refs(db::LedgerDb& db, std::string_view row_id);
// Rows naming `row_id` as counterpart are declined: flag 1, pointer and note cleared, and a
// category equal to `account_id` cleared. Db.
Result<void> decline_counterpart(db::LedgerDb& db, std::string_view row_id, std::string_view account_id);

}  // namespace tessary::connect
