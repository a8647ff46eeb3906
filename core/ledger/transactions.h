// Transactions and their postings: the zero-sum rule, saving (insert and update), the payee of
// a save, loading, deleting and the small one-column edits.
//
// The posting rows themselves are written by ledger/postings.h; the records a caller hands in
// (TransactionRecord, PostingRecord) and the loaded posting (PostingDetail) are in
// ledger/rows.h. Undo snapshots are in ledger/snapshot.h, moves in ledger/moves.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/accounts.h"
#include "core/ledger/rows.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

// What a caller saves: a transaction and its postings, in the order they are stored.
using TransactionData = TransactionRecord;
using PostingData = PostingRecord;

// What the zero-sum rule decides for one posting; becomes its home_amount and rate_kind.
struct HomeValue {
  std::optional<std::int64_t> home_amount;  // minor units of the home currency; none at home
  std::optional<std::string> rate_kind;     // "fixed" (given) or "lookup" (placeholder); none at home
};

// A stored transaction as loaded.
struct TransactionDetail {
  std::string id;                     // the transaction's id
  Date date;                          // its date
  std::optional<std::string> num;     // cheque number or reference
  std::optional<std::string> payee;   // the payee's name; absent without a payee
  std::optional<std::string> memo;    // the transaction's memo
  std::optional<std::string> action;  // investment action
  std::vector<PostingDetail> postings;  // in seq order
};

// ---- the zero-sum rule ----

// One HomeValue per posting, in order, when the postings sum to zero (each counted by its home
// amount where its account is in another currency).
// Invalid "a transaction needs at least two postings" (nothing read),
// "postings do not balance (off by {} minor units)"; NotFound "account {}"; Db.
Result<std::vector<HomeValue>> check_postings(db::LedgerDb& db,
                                              const std::vector<PostingData>& postings);

// check_postings for a writer of many transactions that knows the home currency and keeps the
// accounts' currencies: `currency_of` gives an account's currency (its errors are passed on), so
// nothing is read here. The same outcomes.
Result<std::vector<HomeValue>> check_postings_with(
    const std::string& home, const std::function<Result<std::string>(const std::string&)>& currency_of,
    const std::vector<PostingData>& postings);

// ---- saving ----

// Inserts (no id) or updates (id) the transaction, fills the entered figures of home-currency
// category lines when the entry account is foreign (not of a line a change sends back with its
// partner's amount, whose partner had none), then revalues its home amounts. Returns the
// transaction's id. Errors of insert/update; the amount-range refusal (ledger/amount_range.h),
// with nothing stored; any other revaluation failure is returned with the transaction already
// stored.
Result<std::string> save_transaction(db::LedgerDb& db, const std::optional<std::string>& id,
                                     const TransactionData& data);

// Writes a new transaction with its postings, all or nothing. Returns the new id.
// Errors of check_postings; Db.
Result<std::string> insert_transaction(db::LedgerDb& db, const TransactionData& data);

// Rewrites transaction `id` with new postings. Each new posting's partner is the old posting of
// its account at the same rank among that account's postings; a new open posting takes its
// partner's status (without one, that of its account's first old posting), and review-queue
// references move from old postings to their partners.
// NotFound "transaction {}" (nothing written); errors of check_postings (nothing changed); Db.
Result<void> update_transaction(db::LedgerDb& db, const std::string& id,
                                const TransactionData& data);

// The payee of exactly this (trimmed) name, created when missing; a new payee drops an alias of
// the same name. REQUIRES: the name is not empty after trimming. Db.
Result<std::string> payee_id_for_name(db::LedgerDb& db, std::string_view name);

// ---- reading ----

// NotFound "transaction {}"; Date for a stored date that does not read; Db.
Result<TransactionDetail> load_transaction(db::LedgerDb& db, const std::string& id);
// The postings in seq order, category lines named by their full path. Db; NotFound (path).
Result<std::vector<PostingDetail>> load_postings(db::LedgerDb& db, const std::string& transaction_id);
// Number of rows in transactions. Db.
Result<std::int64_t> count_transactions(db::LedgerDb& db);

// ---- deleting and one-column edits ----

// Removes the transaction with its postings, all or nothing. NotFound "transaction {}"; Db.
Result<void> delete_transaction(db::LedgerDb& db, const std::string& id);
// Sets or clears the flag of each id, all or nothing; ids without a row are passed over.
// Returns the number of transactions changed. Db.
Result<std::int64_t> set_flagged(db::LedgerDb& db, const std::vector<std::string>& ids, bool flagged);
// New amount; the home amount and rate kind are cleared. A missing posting changes nothing.
// The amount-range refusal (ledger/amount_range.h), with nothing changed; Db.
Result<void> set_posting_amount(db::LedgerDb& db, const std::string& posting_id, std::int64_t amount);
// NotFound "posting {}"; Db.
Result<void> set_posting_status(db::LedgerDb& db, const std::string& posting_id, ClearedStatus status);
// Fills num and memo only where they are NULL (trimmed; empty stands for none). Db.
Result<void> fill_transaction_blanks(db::LedgerDb& db, const std::string& id,
                                     const std::optional<std::string>& num,
                                     const std::optional<std::string>& memo);
// A missing posting changes nothing. Db.
Result<void> set_posting_fingerprint(db::LedgerDb& db, const std::string& posting_id,
                                     const std::string& fingerprint);

}  // namespace tessary::ledger
