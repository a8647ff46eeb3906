// The category tree: listing categories with their use, renaming, moving, merging and deleting
// them, the starter set a new ledger begins with, and the fixed investment expense categories.
// Account rows, paths and name lookups are ledger/accounts.h's; this module keeps the tree's own
// rules on top of them.
//
// A category is an account of kind income or expense; categories form a tree by `parent_id` and
// are named by their path, the names from the root down joined with ":". Within one parent the
// names of income and expense categories share one name space, compared without regard to ASCII
// letter case (the unique index on `accounts`).
//
// Every function takes the open connection and keeps no state between calls. The operations that
// change several rows (merge, delete, the starter set) open their own savepoint; merge_tree and
// remove_rows run inside the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/accounts.h"
#include "core/ledger/types.h"

namespace tessary::category_tree {

// ---- records ----

// One listed category with the figures of its use. Counts are of the category itself: postings of
// its subcategories are not included.
struct CategorySummary {
  std::string id;                        // the category's identifier
  std::string name;                      // its own name, the last component of `path`
  std::string path;                      // names from the root down joined with ":"
  std::optional<std::string> parent_id;  // the parent category; absent at the top level
  ledger::AccountKind kind = ledger::AccountKind::Expense;  // Income or Expense
  std::int64_t depth = 0;                // number of ":" in `path`; 0 at the top level
  std::int64_t postings = 0;             // postings booked to this category
  std::int64_t reconciled = 0;           // distinct transactions of those postings holding an "R" posting
  std::optional<std::string> last_used;  // latest posting date "YYYY-MM-DD"; absent when none (or unreadable)
  std::int64_t children = 0;             // direct subcategories
  std::int64_t references = 0;           // bills whose legs mention it + waiting downloads + loans naming it
};

// A category as the pickers of the page know it.
struct CategoryRef {
  std::string id;                                           // the category's identifier
  std::string path;                                         // as in CategorySummary
  ledger::AccountKind kind = ledger::AccountKind::Expense;  // Income or Expense
};

// What merging a category (the source) into another touches, summed over the source and every
// category below it.
struct CategoryMergePreview {
  std::int64_t postings = 0;      // postings of those categories
  std::int64_t transactions = 0;  // per category, its distinct transactions; summed (one touching two counts 2)
  std::int64_t reconciled = 0;    // per category, its distinct transactions holding an "R" posting; summed
  std::int64_t children = 0;      // categories below the source at any depth
  std::int64_t references = 0;    // reference_count of each of those categories, summed
};

// A scheduled bill whose legs text mentions a category.
struct ScheduleLegs {
  std::string id;    // the schedule's identifier
  std::string legs;  // its `legs` JSON text as stored
};

// What remove_starter_categories did.
struct StarterRemoval {
  std::uint64_t removed = 0;  // starter categories deleted
  std::uint64_t kept = 0;     // starter categories still in use, now ordinary categories
};

// The kinds of investment cost that have a fixed category.
enum class InvestCategory { Commissions, Fees, MarginInterest, TaxWithheld, Expenses };

// ---- reading the tree ----

// Paths of accounts built in memory from rows already read (ledger::list_accounts), each level
// computed once, so that listing many categories costs no statement per category. Fails as
// ledger::account_path does: NotFound "account {id}" for a parent link that names no row, Invalid
// when the links loop. REQUIRES: `rows` outlives the book.
class PathBook {
 public:
  explicit PathBook(const std::vector<ledger::LedgerAccount>& rows);
  // "A:B:C" for the account `id`.
  Result<std::string> path_of(const std::string& id);

 private:
  std::unordered_map<std::string, const ledger::LedgerAccount*> by_id_;  // the rows given
  std::unordered_map<std::string, std::string> paths_;                   // paths computed so far
};

// Every category (closed and hidden ones too) with its figures, ordered by path lower-cased
// (full Unicode lower-casing, then byte order); equal keys keep the account list's order.
// NotFound "account {id}": a parent link names no row. Db: a statement failed.
Result<std::vector<CategorySummary>> list(db::LedgerDb& db);
// Every category as a CategoryRef, in the order of list(). Errors as list().
Result<std::vector<CategoryRef>> list_refs(db::LedgerDb& db);
// The category at `path`, creating each missing level as income when `income` is set, else as
// expense; existing levels are taken whatever their kind, so the answer's kind is the found one.
// Invalid "empty category path '{path}'": no non-empty component. Creation errors pass on; levels
// made before a failure stay.
Result<CategoryRef> ensure(db::LedgerDb& db, std::string_view path, bool income);

// True when another category (either kind) than `leave_out` is named `name` (ASCII case ignored)
// under `parent_id` (absent: the top level). Db on failure.
Result<bool> sibling_name_taken(db::LedgerDb& db, const std::optional<std::string>& parent_id,
                                std::string_view name, std::string_view leave_out);
// Every account below `id` through parent links, at any depth, of any kind; `id` itself only
// when the links loop back to it. Db on failure.
Result<std::unordered_set<std::string>> descendants(db::LedgerDb& db, std::string_view id);
// Bills (in database order) whose legs text contains `id` anywhere. Db on failure.
Result<std::vector<ScheduleLegs>> schedules_naming(db::LedgerDb& db, std::string_view id);
// Bills naming the category + waiting downloads with it as category + loans booking interest to
// it. Payees' defaults, saved reports and aliases are not counted. Db on failure.
Result<std::int64_t> reference_count(db::LedgerDb& db, std::string_view id);

// ---- rename and move ----

// Renames the category; the old name stays as an alias unless only ASCII letter case changed.
// Subcategories follow, as paths are built from names. Refusals, checked in this order, write
// nothing: NotFound "account {id}"; Invalid "{name} is an account, not a category", "a category
// needs a name", "a name cannot hold ':' (it separates a category from its subcategory)", "there is
// already a category called {new name} there; merge them instead". Db on failure (a failing alias
// step leaves the new name written).
Result<void> rename(db::LedgerDb& db, std::string_view id, std::string_view new_name);
// Puts the category under `parent_id` (absent: the top level) with its whole subtree. Refusals
// write nothing: NotFound "account {id}" for the category or the parent; Invalid "{name} is an
// account, not a category", "a category cannot go under itself or its own subcategory", "an {kind}
// category goes under an {kind} category" (the moved category's kind word twice), "there is already
// a category called {name} there; merge them instead". Db on failure.
Result<void> move_category(db::LedgerDb& db, std::string_view id, const std::optional<std::string>& parent_id);

// ---- merge ----

// The checks of a merge of `source` into `target`, in this order: NotFound "account {id}" (source,
// then target); Invalid "{name} is an account, not a category"; "pick a different category to merge
// into"; "{target name} is inside {source name}; merge into a category outside it"; "income and
// expense categories cannot be merged"; "the categories are in different currencies". On success
// the two rows, source first.
Result<std::pair<ledger::LedgerAccount, ledger::LedgerAccount>> check_merge(db::LedgerDb& db,
                                                                             std::string_view source,
                                                                             std::string_view target);
// What merging `source` into `target` would move; writes nothing. Errors of check_merge; Db.
Result<CategoryMergePreview> merge_preview(db::LedgerDb& db, std::string_view source, std::string_view target);
// The writes of a merge, inside the caller's savepoint: subcategories join same-named ones below
// the target (merged the same way, recursively) or move under it; postings, payee defaults,
// waiting downloads, loans, bills, saved reports and aliases are pointed at the target; the source
// is deleted and its name becomes an alias of the target. Errors of check_merge for any pair;
// Invalid "{reader message} at line {l} column {c}" for a bill whose legs are not JSON; Db.
// REQUIRES: a savepoint is open, so that a failure part way can be rolled back.
Result<void> merge_tree(db::LedgerDb& db, std::string_view source, std::string_view target);
// Merges `source` into `target` inside the savepoint "cat_merge"; any failure leaves the ledger as
// it was. Returns the preview computed before the merge. Errors as merge_preview and merge_tree.
Result<CategoryMergePreview> merge(db::LedgerDb& db, std::string_view source, std::string_view target);

// ---- delete ----

// Deletes a category that nothing uses, inside the savepoint "cat_delete". Refusals write nothing:
// NotFound "account {id}"; Invalid "{name} is an account, not a category", "{name} is used by {n}
// entries; merge it into another category instead", "{name} has subcategories; move or merge them
// first", "{name} is named by a scheduled bill, a waiting download or a loan". Db on failure.
// (Named so because `delete` is a keyword.)
Result<void> delete_category(db::LedgerDb& db, std::string_view id);
// The rows of a deletion, inside the caller's savepoint: payee defaults cleared, aliases deleted,
// the row deleted (the schema's cascades take budget rows and the icon). Db on failure.
Result<void> remove_rows(db::LedgerDb& db, std::string_view id);

// ---- the starter set ----

// Paths and kinds of the 48 starter categories, every parent before its subcategories.
struct StarterCategory {
  std::string_view path;    // "Auto:Fuel"
  ledger::AccountKind kind;  // Income or Expense
};
const std::vector<StarterCategory>& starter_list();

// The start-up repair: on a ledger with no category and no record of a starter set, makes the 48
// starter categories and records their ids in `meta` "categories.starter", all inside the
// savepoint "cat_seed". Returns the number made (48, or 0 when nothing was due). A failure leaves
// no category and no record; the error passes on.
Result<std::int64_t> seed_starter_categories(db::LedgerDb& db);
// Whether `meta` "categories.starter" exists (an empty value counts). Db on failure.
Result<bool> starter_categories_present(db::LedgerDb& db);
// Deletes every recorded starter category that nothing uses (subcategories before their parents),
// keeps the rest as ordinary categories and forgets the record, inside the savepoint
// "cat_unseed". No record: (0, 0), nothing changes. A failure rolls everything back.
Result<StarterRemoval> remove_starter_categories(db::LedgerDb& db);
// After an import: when some category is not a recorded starter one, runs
// remove_starter_categories and returns its removed count; else 0 and nothing changes.
Result<std::uint64_t> drop_starter_after_import(db::LedgerDb& db);

// ---- investment expense categories ----

// The category of `kind` under its older path ("Investment Income:..."), or none. For Expenses
// the older category is "Investment Income", and only in a ledger where
// "Investment Income:Commissions" exists. Db on failure.
Result<std::optional<std::string>> find_legacy_invest_category(db::LedgerDb& db, InvestCategory kind);
// The category to book `kind` to: the older one when it exists, else the current one, created as
// expense levels when missing. Creation errors pass on.
Result<std::string> ensure_invest_category(db::LedgerDb& db, InvestCategory kind);
// The commissions category: the older "Investment Income:Commissions" when it exists, else
// "Investment Expenses:Commissions", created as expense levels when missing. Creation errors pass on.
Result<std::string> ensure_commissions_category(db::LedgerDb& db);
// As ensure_invest_category, but creates nothing: none when neither exists.
Result<std::optional<std::string>> find_invest_category(db::LedgerDb& db, InvestCategory kind);

}  // namespace tessary::category_tree
