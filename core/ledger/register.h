// One account's register: its postings a page at a time with the running balance after each,
// where a transaction's line stands, and the label for the other side of a line.
//
// The filter, the line record and the other-side label are shared with the search
// (ledger/search.h) and the reconcile list (ledger/reconcile.h). Every function runs on the
// caller's connection; what register_page keeps on it between calls (sums, day counts, the
// account's lines with their sort keys: ledger/register_memo.h) only makes it faster.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

// What the page asks a register (or the search) to keep and how to order it. Every field may be
// absent; an absent filter keeps every line in the default order.
struct RegisterFilter {
  std::optional<std::string> query;   // search text; trimmed; empty after trimming = absent
  std::optional<Date> from;           // earliest posting date kept, inclusive
  std::optional<Date> to;             // latest posting date kept, inclusive
  std::optional<std::string> sort;    // sort key ("date", "num", "payee", ...); absent = "date"
  std::optional<bool> desc;           // absent: descending for "date", ascending for other keys
  std::optional<std::string> status;  // status word ("open", "cleared", "flagged", ...)
};

// What stands on the other side of a line.
struct SplitKind {
  enum class Tag { None, Category, Transfer, Split };
  Tag tag = Tag::None;  // which variant
  std::string name;     // Category: path or equity name; Transfer: account name; else empty
  std::uint64_t count = 0;  // Split: the number of other postings; else 0

  static SplitKind none() { return {}; }
  static SplitKind category(std::string n) { return {Tag::Category, std::move(n), 0}; }
  static SplitKind transfer(std::string n) { return {Tag::Transfer, std::move(n), 0}; }
  static SplitKind split(std::uint64_t c) { return {Tag::Split, {}, c}; }
  bool operator==(const SplitKind&) const = default;
};

// One line of a register, of the search or of the reconcile list.
struct RegisterRow {
  std::string transaction_id;               // the line's transaction
  std::string posting_id;                   // the line's posting
  Date date;                                // the posting's date (the transaction's)
  std::optional<std::string> num;           // the transaction's number
  std::optional<std::string> payee;         // the payee's name; absent without a payee
  std::optional<std::string> memo;          // the posting's memo, else the transaction's
  std::int64_t amount = 0;                  // minor units of the account's currency
  std::int64_t balance = 0;                 // running balance after this line; 0 outside the register
  ClearedStatus status = ClearedStatus::None;  // the posting's status
  SplitKind other;                          // the other side of the transaction
  bool flagged = false;                     // the transaction's flag
  std::optional<std::string> security;      // search/reconcile: the security's name
  std::optional<std::string> symbol;        // search/reconcile: the security's symbol
  std::optional<std::string> action;        // search/reconcile: the transaction's action
  std::optional<std::int64_t> quantity_e8;  // search/reconcile: shares in this account, x 10^8
};

// One page of a register.
struct RegisterPage {
  std::vector<RegisterRow> rows;  // the page's lines in page order
  std::int64_t total = 0;         // lines the filter keeps, before paging
};

namespace internal {
// Hashes texts so that a map keyed by std::string is searched with a std::string_view, without
// copying the key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
// A map keyed by text that a std::string_view searches.
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
}  // namespace internal

// Built once per request and passed for every line labelled in it: category paths are looked up
// at most once per request.
struct OtherSideContext {
  internal::TextMap<std::string> category_paths;  // account id -> full path
};

// One page of `account_id`'s register under `filter`: `limit` lines from `offset` (the caller
// bounds both), and the number of lines the filter keeps. Each line's balance is the account's
// balance after that posting in date order, whatever the filter, sort or page.
// NotFound "account {}" (a text query on an unknown account), "currency {}"; Date for a stored
// date on the page that does not read; Db.
Result<RegisterPage> register_page(db::LedgerDb& db, const std::string& account_id,
                                   const RegisterFilter& filter, std::int64_t limit,
                                   std::int64_t offset);

// Position from 0 of `transaction_id`'s first line under the filter and sort; none when the
// transaction has no line that the filter keeps. Errors as for register_page.
Result<std::optional<std::int64_t>> register_index(db::LedgerDb& db, const std::string& account_id,
                                                   const RegisterFilter& filter,
                                                   const std::string& transaction_id);

// Position from 0 of the transaction's lowest-seq line in the unfiltered newest-first register;
// none when it has no posting in the account. Db.
Result<std::optional<std::int64_t>> transaction_index(db::LedgerDb& db,
                                                      const std::string& account_id,
                                                      const std::string& transaction_id);

// The SQL condition that a status word adds (" AND status = 'c'" ...); empty for an absent or
// unknown word. Chosen from fixed fragments only.
std::string status_filter_clause(const std::optional<std::string>& status);

// The register's ORDER BY text for the filter's sort key and direction, tie-break included.
std::string register_order_clause(const RegisterFilter& filter);

// The other side of the line of `posting_id` in `transaction_id`. Db; NotFound from a category
// path lookup.
Result<SplitKind> other_side_label(OtherSideContext& ctx, db::LedgerDb& db,
                                   const std::string& transaction_id,
                                   const std::string& posting_id);

// Sets `other` of every line in `rows` to what other_side_label gives for its transaction and
// posting, reading the postings of all their transactions in a few queries rather than one per
// line. NotFound or Db as other_side_label; on failure some lines may already be set.
Result<void> fill_other_sides(db::LedgerDb& db, const std::vector<RegisterRow*>& rows);

// ---- shared with the search and the reconcile list ----
namespace internal {

// A trimmed, non-empty query, or none.
std::optional<std::string> trimmed_query(const RegisterFilter& filter);
// "%text%" for LIKE ... ESCAPE '\': the text's percent signs (and backslashes) escaped, its
// underscores left as the any-one-character wildcard.
std::string contains_pattern(const std::string& text);
// Whether the order is the plain date order; `desc` says its direction.
bool is_date_order(const RegisterFilter& filter, bool* desc);
// A row's date text read as a Date (Date carrying the text on failure).
Result<Date> row_date(const db::Statement& st, int col);

// REQUIRES: the filter sorts by "payee" and has no text or status filter.
// register_page's walk of the payee order, whether or not it would choose it for this account:
// the same page, or nullopt when the page lies too deep for the walk or a payee name cannot be
// walked in order. Errors as register_page.
Result<std::optional<RegisterPage>> payee_walk_page(db::LedgerDb& db, const std::string& account_id,
                                                    const RegisterFilter& filter, std::int64_t limit,
                                                    std::int64_t offset);

// REQUIRES: the filter keeps the plain date order and has no text or status filter.
// register_page's read of such a page from the day it starts on, whatever its depth: the same
// page. Errors as register_page.
Result<RegisterPage> date_order_day_page(db::LedgerDb& db, const std::string& account_id,
                                         const RegisterFilter& filter, std::int64_t limit,
                                         std::int64_t offset);

// One posting of a transaction, as the batched readers below give it.
struct SidePosting {
  std::string posting_id;                   // the posting
  std::string account_id;                   // its account
  std::string account_name;                 // that account's name
  std::string kind;                         // that account's kind text
  std::optional<std::string> security_id;   // the security it names, if any
  std::optional<std::int64_t> quantity_e8;  // shares moved, if any
};
// Transaction id -> its postings in seq order (ties in storage order).
using PostingsByTransaction = std::unordered_map<std::string, std::vector<SidePosting>>;

// An account's name and kind text, by id.
struct AccountLabel {
  std::string name;  // the account's name
  std::string kind;  // its kind text
};
using AccountLabels = TextMap<AccountLabel>;
// Every account's name and kind, read once per request rather than joined to every posting. Db.
Result<AccountLabels> read_account_labels(db::LedgerDb& db);

// The postings of every transaction in `transaction_ids` (repeats allowed), a few queries for
// all of them; a transaction without postings maps to an empty list. Db on failure.
Result<PostingsByTransaction> read_postings_of(db::LedgerDb& db,
                                               const std::vector<std::string>& transaction_ids);
// other_side_label of the line `posting_id`, from its transaction's `postings` as read above.
Result<SplitKind> other_side_from(OtherSideContext& ctx, db::LedgerDb& db,
                                  const std::vector<SidePosting>& postings,
                                  const std::string& posting_id);

// One posting of a line's transaction as the other-side rule reads it; the texts belong to the
// caller and must outlive the call.
struct SideView {
  std::string_view account_id;    // the posting's account
  std::string_view account_name;  // that account's name
  std::string_view kind;          // that account's kind text
  bool is_this_posting = false;   // true only for the line's own posting
};
// other_side_label of the line marked in `sides`, its transaction's postings in seq order (ties in
// storage order). NotFound from a category path lookup; Db.
Result<SplitKind> other_side_of(OtherSideContext& ctx, db::LedgerDb& db, std::span<const SideView> sides);

}  // namespace internal

// The reference form of register_page: the running balance as one window sum over the whole
// account, exactly as the filter, sort and paging rules describe. register_page answers the same
// pages faster where it can; tests compare the two.
Result<RegisterPage> register_page_reference(db::LedgerDb& db, const std::string& account_id,
                                             const RegisterFilter& filter, std::int64_t limit,
                                             std::int64_t offset);

}  // namespace tessary::ledger
