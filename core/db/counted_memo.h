// Memos a connection keeps of what a view has read, until something the view reads may have
// changed. Shared by the views whose reads are spread over the whole ledger file and asked for
// again and again with nothing changed in between (an account's trades, a year of spending).
//
// Design notes.
//  1. The memo lives on the connection (sqlite3_set_clientdata, freed when the connection closes)
//     with the state it was filled in:
//       (a) PRAGMA data_version: moves whenever another connection commits;
//       (b) a count kept by temporary triggers of this connection (never stored in the file) on
//           the rows the view reads: moves with this connection's own changes to them and goes
//           back with a rollback of them;
//       (c) PRAGMA schema_version: moves with any change of the schema.
//     Any move of the three empties the memo.
//  2. The state is only taken outside a transaction, so that the memo names committed rows:
//     inside one, a counted change may be rolled back and the count come round again on other
//     rows. Inside a transaction the memo serves only while nothing counted has changed since it
//     was last emptied outside one; otherwise the caller gets none and reads afresh.
//  3. The triggers are made at the memo's first use on the connection outside a transaction. A
//     connection that cannot make them (read-only) goes without the memo.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::db {

// What a memo counts.
struct ChangeCounter {
  std::string_view slot;      // the memo's client-data name on the connection
  std::string_view table;     // its temporary table of one row, column `n`: the count
  std::string_view triggers;  // temporary triggers that run "UPDATE <table> SET n = n + 1" on a
                              //   counted change; each written IF NOT EXISTS
};

namespace internal {

// The state of note 1.
struct CountedState {
  std::int64_t data_version = -1;    // (a)
  std::int64_t changes = -1;         // (b)
  std::int64_t schema_version = -1;  // (c)
  bool operator==(const CountedState&) const = default;
};

// Makes the count table and the triggers; false when the connection cannot (note 3).
bool start_counting(LedgerDb& db, const ChangeCounter& counter);
// The state now. Db.
Result<CountedState> read_counted_state(LedgerDb& db, const ChangeCounter& counter);
// Whether a transaction (or savepoint) is open on the connection.
bool in_transaction(LedgerDb& db);
// The connection's client data under `name`, or nullptr.
void* client_data(LedgerDb& db, std::string_view name);
// Hands `data` to the connection under `name`, to be freed by `destroy` when it closes; false
// when that failed (`data` is then already freed).
bool set_client_data(LedgerDb& db, std::string_view name, void* data, void (*destroy)(void*));

}  // namespace internal

// The connection's memo of type `T` (default-constructed when first made or emptied), or
// nullptr where it cannot serve (notes 2 and 3): the caller then reads afresh and keeps nothing.
// Db.
template <typename T>
Result<T*> counted_memo(LedgerDb& db, const ChangeCounter& counter) {
  struct Slot {
    internal::CountedState state;
    bool counting = false;  // the triggers are in place
    T memo;
  };
  auto* slot = static_cast<Slot*>(internal::client_data(db, counter.slot));
  const bool in_transaction = internal::in_transaction(db);
  if (!slot) {
    if (in_transaction) return static_cast<T*>(nullptr);
    slot = new Slot;
    if (!internal::set_client_data(db, counter.slot, slot, [](void* s) { delete static_cast<Slot*>(s); })) {
      return static_cast<T*>(nullptr);
    }
  }
  if (!slot->counting) {
    if (in_transaction || !internal::start_counting(db, counter)) return static_cast<T*>(nullptr);
    slot->counting = true;
  }
  ASSIGN_OR_RETURN(internal::CountedState now, internal::read_counted_state(db, counter));
  if (slot->state == now) return &slot->memo;
  if (in_transaction) return static_cast<T*>(nullptr);
  slot->state = now;
  slot->memo = T{};
  return &slot->memo;
}

}  // namespace tessary::db
