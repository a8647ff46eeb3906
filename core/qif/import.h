// Booking QIF files into the ledger: the driver (import_file, import_qif_text) and the record
// imports it calls, the shared lookups they use, the "Currency Exchange" lines an import leaves,
// and the payee vocabulary the bank downloads match descriptions against. Reading the file is
// qif/parse.h; the currency answers are qif/currency.h.
//
// The surprising rule: a file that reads like a bank's download (no categories, splits,
// categorised or reconciled records, no investment records) imported with skip_duplicates puts a
// record that looks like an entry already in the register into the review queue instead of
// booking it. A failure anywhere in a file leaves nothing of that file in the ledger.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/db/index_rebuild.h"
#include "core/ledger/accounts.h"
#include "core/ledger/matching.h"
#include "core/ledger/rows.h"
#include "core/qif/parse.h"

namespace tessary::qif {

// ---- records ----

// What the caller asks of one import.
struct QifImportOptions {
  std::string source = "qif";                   // source tag of booked transactions and queued rows
  std::optional<std::string> default_account;   // receives the records of the nameless account
  std::uint32_t duplicate_window_days = 7;      // day window of transfer matching
  char decimal_separator = '.';                 // for money::parse_amount
  bool day_first = false;                       // handed to the reader
  bool skip_duplicates = false;                 // match records against the register first
  bool detect_bank_file = true;                 // judge whether the file is a bank download
  std::optional<ledger::AccountKind> default_kind;  // for new accounts whose type names none
  bool revalue_after = false;                   // revalue home amounts before the file commits
};

// What one file's import hands back.
struct QifImportResult {
  std::string file;                          // the path's last component
  bool already_imported = false;             // the same bytes were imported before; nothing done
  std::uint64_t transactions_added = 0;      // transactions booked
  std::uint64_t transfers_merged = 0;        // records joined with their other side
  std::uint64_t duplicates_skipped = 0;      // records already present or already in review
  std::uint64_t queued_for_review = 0;       // records put into the review queue
  std::optional<bool> bank_file;             // the bank-download verdict; absent when not judged
  std::vector<std::string> accounts_created; // accounts this file made, in order of creation
  std::uint64_t investment_skipped = 0;      // investment records left out
  std::vector<std::string> investment_skipped_lines;  // one line per left-out record
  std::map<std::string, std::uint64_t> added_by_account;  // account name -> records booked
  std::vector<std::string> warnings;         // the import's notes, then the reader's warnings
  std::vector<std::string> exchange_lines;   // new "Currency Exchange" postings
  std::optional<std::string> error;          // why the file was not imported (qif/request.h);
                                             //   absent when it was
  std::vector<std::string> removed_earlier;  // created_at of each transaction booked before this
                                             //   file that its joins took into another; not shown
};

// A transaction booked by the import and not yet written (qif/booking.cpp).
struct PendingTransaction {
  std::string id;                            // new id
  std::string date;                          // "YYYY-MM-DD"
  std::optional<std::string> num, payee_id, memo, source, external_id, action;  // as stored
  std::string stamp;                         // created_at, and modified_at until a claim fills a blank
  std::string modified_at;                   // modified_at
  std::size_t first_posting = 0;             // its postings in pending_postings: from here,
  std::size_t posting_count = 0;             //   this many, in seq order
};

// A posting of a PendingTransaction.
struct PendingPosting {
  std::string id;                            // new id
  std::string transaction_id;                // its PendingTransaction
  std::int64_t seq = 0;                      // position from 0
  std::string date;                          // the transaction's date
  std::optional<std::int64_t> home_amount;   // decided by the zero-sum rule
  std::optional<std::string> rate_kind;      // "fixed" or "lookup" with home_amount
  std::optional<std::string> fingerprint;    // on the first posting of an imported record
  ledger::PostingRecord posting;             // account, amount and the other columns as given
};

// A written transaction that a later section may join as the other side of a transfer: its
// postings in balance-sheet accounts.
struct WrittenTransfer {
  std::string transaction_id;
  std::string date;                          // "YYYY-MM-DD"
  std::vector<std::string> account_ids;      // each posting's account,
  std::vector<std::string> posting_ids;      //   id
  std::vector<std::int64_t> amounts;         //   and amount, in seq order
};

// What a joining record gives a written posting: its status and fingerprint, each when set.
struct WrittenPostingChange {
  std::optional<std::string> status;         // "c" or "R"
  std::optional<std::string> fingerprint;
};

// What joining records give a written transaction: a number and memo for its blanks (the first
// given wins, as the transaction's own wins over all), and the time of the last join.
struct WrittenBlanks {
  std::optional<std::string> num, memo;      // trimmed
  std::string modified_at;
};

// A balance-sheet posting of a written transfer (booking.cpp, note 8).
struct TransferPosting {
  std::string account_id;
  std::int64_t amount = 0;
  std::int64_t row = 0;                      // its rowid, when it was read from the ledger's index
  std::string id;                            // its id when known (the file's own, or read again)
};

// A written transaction with postings in two or more balance-sheet accounts (booking.cpp, note 8).
struct LedgerTransfer {
  std::string date;                          // "YYYY-MM-DD"
  std::int64_t row = 0;                      // the transaction's rowid: its entry order
  std::vector<TransferPosting> postings;     // its balance-sheet postings, in seq order
};

// A written posting's id, read when a join may take it (booking.cpp, note 8).
struct ReadPosting {
  std::string id;
  std::int64_t seq = 0;
  std::string transaction_id;
};

// The state the record imports of one file share; made and dropped by the driver.
struct QifImportContext {
  db::LedgerDb& db;
  QifImportOptions options;                  // skip_duplicates adjusted by the bank-file verdict
  std::string file_hash;                     // SHA-256 hex, or the file's name without a hash
  std::string home_currency;
  std::string started_at;                    // ledger::now_stamp when the file's import began
  QifImportResult result;
  std::unordered_map<std::string, bool> category_income;       // lower-cased name -> income flag
  std::unordered_map<std::string, std::string> account_types;  // lower-cased name -> QIF type
  std::unordered_set<std::string> booked_in_account;  // transactions booked for this section
  std::unordered_set<std::string> claimed_postings;   // existing postings taken as a transfer side
  std::unordered_set<std::string> queued_matches;     // existing postings already proposed
  std::unordered_map<std::string, std::string> account_ids_by_name;    // ensure_named_account
  std::unordered_map<std::string, std::string> currencies_by_account;  // account_currency_cached
  // Per-file caches of the ledger's answers, so that a record costs no lookup query.
  std::unordered_map<std::string, std::string> category_ids;       // kind + "\n" + path -> id
  std::unordered_map<std::string, ledger::LedgerAccount> accounts_by_name;  // find_or_create_account
  std::unordered_map<std::string, std::string> payee_ids;          // trimmed payee name -> id
  // The transfers the current section may join, read when it starts (load_section_transfers):
  // other balance-sheet account id -> transactions in date, then entry order.
  std::unordered_map<std::string, std::vector<ledger::DuplicateCandidate>> section_transfers;
  std::vector<PendingTransaction> pending_transactions;  // booked, not yet written (flush_bookings)
  std::vector<PendingPosting> pending_postings;          //   and their postings, in order
  std::unordered_map<std::string, std::size_t> pending_transaction_at;  // id -> index in the above
  // Account id -> the kept transactions with a posting in it, as indexes into pending_transactions
  // in booking order, each once.
  std::unordered_map<std::string, std::vector<std::size_t>> pending_by_account;
  std::vector<std::string> spare_ids;        // new ids drawn ahead (next_id), used from the back
  std::size_t id_draw = 0;                   // how many ids next_id drew last
  std::unordered_set<std::string> unchecked_accounts;  // written to, balance not yet checked
  std::size_t pending_limit = 0;             // transactions kept before flush_bookings writes them
  // A file too large to keep whole, brought into a ledger it outnumbers: its writes leave the
  // indexes of the tables they fill dropped until its records are all written (booking.cpp, note 6).
  bool defer_indexes = false;                // later bulk writes may drop indexes and keep them dropped
  std::vector<db::DroppedIndexes> dropped_indexes;  // dropped, to be created at the file's end
  // While indexes are dropped: the written transactions with postings in two or more balance-sheet
  // accounts, in entry order, and account id -> their indexes, in that order.
  std::vector<WrittenTransfer> written_transfers;
  std::unordered_map<std::string, std::vector<std::size_t>> written_transfers_by_account;
  // What joins gave written rows, not yet applied (booking.cpp, note 7).
  std::unordered_map<std::string, WrittenPostingChange> written_posting_changes;  // posting id ->
  std::unordered_map<std::string, WrittenBlanks> written_blanks;                  // transaction id ->
  // The written transfers, read once when a section first looks for candidates among the written
  // rows and kept up by the file's writes and joins (booking.cpp, note 8): transaction id ->.
  std::vector<std::string> named_accounts;   // every account name the file's sections and
                                             //   transfers give, each once (file_account_names)
  std::optional<std::pair<Date, Date>> record_dates;  // the first and last date of its records
  bool ledger_transfers_read = false;
  std::unordered_map<std::string, LedgerTransfer> ledger_transfers;
  std::unordered_map<std::int64_t, ReadPosting> read_postings;  // posting rowid -> its id, once read
};

// What a record's L (or S) text names.
struct ResolvedCategory {
  std::string account_id;                    // the account of the other posting
  std::optional<std::string> class_;         // the part after "/"
  std::optional<std::string> transfer_account;  // set when the text names a balance-sheet account
};

// An existing transaction that may hold the other side of a transfer.
struct TransferCandidate {
  std::string transaction_id;
  std::vector<std::pair<std::string, std::int64_t>> postings;  // unclaimed (posting id, amount)
                                                                //   in the section's account
};

// ---- the driver ----

// The name a file's result goes by: the path's last component (the path itself when it has none).
std::string import_file_name(const std::filesystem::path& path);

// Imports the file at `path` once: a file whose bytes were imported before returns
// already_imported and writes nothing. Outcomes: the result; Invalid "{name} is not a file" or
// "{name} is too large (...)"; Io for a missing path or a failed read; the errors of
// import_qif_text.
Result<QifImportResult> import_file(db::LedgerDb& db, const std::filesystem::path& path,
                                    const QifImportOptions& options);

// Imports a decoded text in one database transaction (a savepoint when the caller holds one);
// with a hash, the file is recorded in `imports`.
// Outcomes: the result; the reader's Qif error; Invalid "file has no !Account header; specify the
// account to import into"; Qif "amount out of range" or an amount's text; any ledger error. On
// every failure nothing of the file stays.
Result<QifImportResult> import_qif_text(db::LedgerDb& db, std::string_view text, const std::string& file_name,
                                        const std::optional<std::string>& file_hash,
                                        const QifImportOptions& options);

// The names of the accounts a file's records go to or name as a transfer: each section's (the
// default account for the nameless one), and each account in brackets of a category text; each
// once, in file order.
std::vector<std::string> file_account_names(const QifFile& file, const std::optional<std::string>& default_account);

// Whether a file reads like a bank's download.
bool is_bank_file(const QifFile& file);

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// ---- writing (qif/booking.cpp) ----

// Books a new transaction, with `fingerprint` on its first posting, and returns its id; its
// postings are moved into the kept rows. The rows are kept in the context and written by flush_bookings (here too, once enough are kept).
// Errors of ledger::check_postings; the amount-range refusal of a posting; errors of
// flush_bookings.
Result<std::string> book_transaction(QifImportContext& ctx, ledger::TransactionRecord txn,
                                     const std::optional<std::string>& fingerprint);

// A new row id, as ledger::new_id makes them, drawn many at a time. Its error.
Result<std::string> next_id(QifImportContext& ctx);

// Notes, for a later apply_written_changes, what a record joining the written transaction
// `transaction_id` gives it: `status` and `fingerprint` for the postings (the fingerprint on the
// first), its number and memo for the transaction's blanks.
void note_written_side(QifImportContext& ctx, const std::string& transaction_id,
                       const std::vector<std::string>& posting_ids, const std::optional<std::string>& status,
                       const std::string& fingerprint, const std::optional<std::string>& num,
                       const std::optional<std::string>& memo);

// Applies the noted changes to written rows, one statement per kind. Db.
Result<void> apply_written_changes(QifImportContext& ctx);

// Writes what is kept when transaction `transaction_id` is among it, so that ledger calls see it,
// and applies the noted changes to written rows. Errors of flush_bookings.
Result<void> write_if_pending(QifImportContext& ctx, const std::string& transaction_id);

// Writes the kept transactions and postings, row by row into the indexes, so that a ledger call
// can read them, and notes their accounts for check_written_balances. Db.
Result<void> flush_bookings(QifImportContext& ctx);

// The same for the writes of the kept rows because there are many (ctx.pending_limit) or because
// the file's records are all booked: a table that is to receive at least as many rows as it holds
// (and a good many) gets them with its indexes dropped and created again afterwards
// (db/index_rebuild.h). Only these writes may do so: the schema change makes the connection's memo
// of sums read afresh, which the range checks of joins between currencies would then pay for each
// record. Db.
Result<void> flush_bulk_bookings(QifImportContext& ctx);

// The file's last write (flush_bulk_bookings), then the indexes its writes left dropped are created
// again, so that the ledger may be read as usual. Errors of both.
Result<void> finish_bookings(QifImportContext& ctx);

// How many transactions the import of `file` keeps before writing them: all of a file that brings
// at least as many as the ledger holds, so that its one write builds the indexes afresh (none of
// the file's own reads then waits for a write); otherwise a batch's worth. Such a file too large
// to keep whole also sets ctx.defer_indexes (booking.cpp, note 6). Db.
Result<std::size_t> pending_limit_for(QifImportContext& ctx, const QifFile& file);

// Reserves room for the rows of `file` that ctx.pending_limit lets the context keep at once, so
// that the kept rows are not moved again and again as they grow.
void reserve_pending(QifImportContext& ctx, const QifFile& file);

// Refuses, by the amount-range rule, balances of the accounts written since the last check that
// left the range (the file's savepoint then takes the rows back). Once, when the file's records
// are all written: a check after every flush summed each account's postings again each time. Db.
Result<void> check_written_balances(QifImportContext& ctx);

// Balances a transfer just joined across currencies: every foreign posting without a fixed value
// takes a "lookup" value (its own amount until the revaluation reads the rate), and the home
// amount the postings leave over goes to the transaction's "Currency Exchange" posting (made,
// changed or, at zero, removed). Invalid "postings do not balance (the amounts are too large)";
// the amount-range refusal; NotFound for a missing currency; Db.
Result<void> balance_joined_transfer(QifImportContext& ctx, const std::string& transaction_id);

// Reads again which balance-sheet accounts the written transaction `transaction_id` has postings in,
// after a join changed its postings or removed it (booking.cpp, note 8). Db.
Result<void> refresh_ledger_transfer(QifImportContext& ctx, const std::string& transaction_id);

// Reads, in candidates a section gave (section_transfer_candidates), the ids of the written postings
// that a join looking for `amounts` could take: each of those amounts, every posting of a candidate
// with several, and with `across` (the other account in another currency) every posting of a
// candidate at most three days away. The others keep the placeholder the ledger's candidates carry
// (booking.cpp, note 8), which no join takes; a posting that is no longer in its candidate's
// transaction is left out. Db.
Result<void> read_candidate_postings(QifImportContext& ctx, std::vector<ledger::DuplicateCandidate>& candidates,
                                     const std::vector<std::int64_t>& amounts, bool across);

// Refuses to join written postings of which one is the placeholder of a posting whose id was not
// read (read_candidate_postings), which would name no posting: Invalid.
Result<void> refuse_unread_postings(const std::vector<std::string>& posting_ids);

// Gathers, into ctx.section_transfers, the transactions with a posting in `account_id` dated
// within the duplicate window of the section's records and a posting in another balance-sheet
// account: the written ones from the ledger, the kept ones from the context. Date; Db; errors of
// flush_bookings.
Result<void> load_section_transfers(QifImportContext& ctx, const std::string& account_id, const QifAccount& section);

// The loaded transactions with a posting in `other_account_id` and one in the section's account
// within the duplicate window of `date`, nearest first (equal distances in date, then entry order),
// as ledger::find_duplicates gives them.
std::vector<ledger::DuplicateCandidate> section_transfer_candidates(const QifImportContext& ctx,
                                                                    const std::string& other_account_id,
                                                                    const Date& date);

// How flush_bookings chooses between writing rows into a table's indexes and creating them afresh.
enum class IndexRebuildRule {
  kByCounts,  // by the rows written against the rows held (the program's rule)
  kNever,     // always into the indexes, row by row
  kAlways,    // always afresh, whatever the counts and also in flush_bookings (and
              //   pending_limit_for keeps the whole file)
};

// Sets the rule for imports on the calling thread, so that tests can run one file both ways.
void TEST_set_index_rebuild_rule(IndexRebuildRule rule);

// Sets, for imports on the calling thread, whether a section finds its written candidates by the
// plain join of every posting of its account (true) instead of among the read transfers (note 8
// of booking.cpp), so that tests can compare the two.
void TEST_set_section_candidates_by_join(bool by_join);

// Sets, for imports on the calling thread, how many transactions a file may bring and still be
// kept whole (0: the program's limit), so that tests can write a small file in parts.
void TEST_set_whole_file_limit(std::size_t transactions);

// ---- records of a bank-like register ----

// Books one record for `account` (books, joins a transfer, queues or skips it; see the .cpp).
Result<void> import_bank_section(QifImportContext& ctx, const ledger::LedgerAccount& account,
                                 std::uint32_t minor_units, const QifTransaction& record);

// What an L text means for a record of `amount` in the account named `section_name`.
Result<ResolvedCategory> resolve_category(QifImportContext& ctx, std::string_view section_name,
                                          const std::optional<std::string>& text, std::int64_t amount);

// "{account id}|{date}|{amount}|{payee lower}|{num}|{memo lower}".
std::string bank_fingerprint(const ledger::LedgerAccount& account, const Date& date, std::int64_t amount,
                             const QifTransaction& record);

// The candidates of find_duplicates not booked for this section, without claimed postings.
std::vector<TransferCandidate> unclaimed_transfer_candidates(const QifImportContext& ctx,
                                                             const std::vector<ledger::DuplicateCandidate>& rows);

// The ids of the candidate's postings when there are two or more and they add up to `amount`
// (the other side split into several lines to this account); none otherwise.
std::optional<std::vector<std::string>> postings_adding_up_to(const TransferCandidate& candidate,
                                                              std::int64_t amount);

// Takes `posting_ids` of transaction `transaction_id` as this record's side of a transfer.
Result<void> claim_existing_side(QifImportContext& ctx, const ledger::LedgerAccount& account,
                                 const QifTransaction& record, std::int64_t amount,
                                 const std::string& transaction_id, const std::vector<std::string>& posting_ids,
                                 bool replace_amount);

// The left-out road of an investment record: counted, with its line. Returns the skip label.
std::string skip_investment_record(QifImportContext& ctx, const ledger::LedgerAccount& account,
                                   const QifInvestTransaction& record);

// ---- records of an investment register (qif/investments.cpp) ----

// Books one investment record for `account`: its action word becomes the postings of one
// balanced transaction, booked new or joined with the other side of a transfer already in the
// ledger. Outcomes: none when booked, joined or when there was nothing to book; a skip label when
// the record is left out ("{ACTION} (no security)", "StkSplit (no position)", or the upper-cased
// action of a word no rule covers, which is also counted and listed); Qif "{text}" at the
// record's line for an amount, transfer amount, commission or quantity that does not read; Qif
// "amount out of range" when arithmetic on the file's values leaves the 64-bit integers; any
// ledger error.
Result<std::optional<std::string>> import_investment_section(QifImportContext& ctx,
                                                             const ledger::LedgerAccount& account,
                                                             std::uint32_t minor_units,
                                                             const QifInvestTransaction& record);

// An optional amount field in minor units: absent or blank gives 0. Qif with the record's line and
// the display text of the parse failure.
Result<std::int64_t> parse_record_amount(const QifImportContext& ctx, const std::optional<std::string>& field,
                                         std::uint32_t minor_units, std::size_t line);

// quantity_e8 x price_e6 x 10^minor_units / 10^14 in 128 bits, rounded half away from zero; none
// when the value leaves the 64-bit integers.
std::optional<std::int64_t> share_value(std::int64_t quantity_e8, std::uint32_t minor_units, std::int64_t price_e6);

// The income (expense) category named by the part of the L text before its first "/", or
// `default_path` when the text is absent, blank, begins with "[" or has nothing before the "/".
// Made when missing. Errors of ledger::ensure_category_path.
Result<std::string> income_category(QifImportContext& ctx, const std::optional<std::string>& l_text,
                                    std::string_view default_path);
Result<std::string> expense_category(QifImportContext& ctx, const std::optional<std::string>& l_text,
                                     std::string_view default_path);

// The canonical spelling of an investment action word ("buyx" -> "BuyX"), ASCII letter case
// ignored; any other word unchanged.
std::string canonical_action(std::string_view action);

// ---- shared lookups ----

// The kind of a QIF account type ("Bank", "CCard", "Oth A" ...), none for others.
std::optional<ledger::AccountKind> kind_for_qif_type(std::string_view type);
// The ledger account of a QIF account, made when missing (listed in accounts_created).
Result<ledger::LedgerAccount> find_or_create_account(QifImportContext& ctx, std::string_view name,
                                                     std::string_view type);
// The id of a fixed account of the import ("Opening Balances", "Uncategorized", "Imbalance").
Result<std::string> ensure_named_account(QifImportContext& ctx, std::string_view name, ledger::AccountKind kind);
Result<std::string> account_currency_cached(QifImportContext& ctx, const std::string& account_id);
// The seq-0 posting of a transaction just inserted. Db when there is none.
Result<std::string> first_posting_id(db::LedgerDb& db, const std::string& transaction_id);

// ---- "Currency Exchange" legs ----

// Ids of the postings in the equity account named exactly "Currency Exchange". Db.
Result<std::unordered_set<std::string>> exchange_posting_ids(db::LedgerDb& db);
// "{date}: {other accounts joined by " / "} ({amount, 2 decimals, grouped})" for each such posting
// not in `before`, by date. Db.
Result<std::vector<std::string>> new_exchange_lines(db::LedgerDb& db, const std::unordered_set<std::string>& before);

// A list of notes cut to its first 1,000 lines and "…and {n} more".
std::vector<std::string> capped_notes(std::vector<std::string> notes);

}  // namespace tessary::qif
