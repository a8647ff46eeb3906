// Per-category, per-month and per-payee sums of the postings a report filter selects, and the
// two-level category tree (top-level heads with every subcategory below them) that the spending
// and income reports show.
//
// Signs are the ledger's unless a record says otherwise: income negative, spending positive.
// Amounts are home amounts in minor units of the home currency.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/types.h"
#include "core/reports/filter.h"
#include "core/reports/side_reads.h"

namespace tessary::reports {

// The selected postings of one category.
struct CategoryTotal {
  std::string id;                        // the category's account id
  std::string name;                      // its own name
  std::string path;                      // full name, root first, joined with ":"
  std::optional<std::string> parent_id;  // none at the top level
  ledger::AccountKind kind = ledger::AccountKind::Expense;  // income or expense
  std::int64_t amount = 0;               // sum of home amounts, ledger sign
  std::int64_t count = 0;                // postings summed
  bool operator==(const CategoryTotal&) const = default;
};

// One row of the category tree: a head (a top-level category), a subcategory at any depth below
// it, or the head's own postings when it also has subcategories.
struct CategoryTreeRow {
  std::string id;                     // category id; a head's own postings: head id + ":self"
  std::optional<std::string> parent;  // none for a head; else the head's id, whatever the depth
  std::string name;                   // head: first path segment; sub: path below the head;
                                      //   own postings: head name + " (itself)"
  ledger::AccountKind kind = ledger::AccountKind::Expense;  // income or expense
  CategoryTotal node;                 // the category's own totals (zero for a head without any)
  std::int64_t total = 0;             // head: itself and all below; others: own amount
  std::int64_t count = 0;             // as `total`, for the posting counts
  bool hasChildren = false;           // a head with at least one subcategory row (named as its JSON key)
  std::optional<double> share;        // none for a head or a head total of 0; else total / head total
};

// Income and expense of one calendar month.
struct MonthTotal {
  std::string month;        // "YYYY-MM"
  std::int64_t income = 0;  // minus the income postings' sum: ordinary income positive
  std::int64_t expense = 0;  // the expense postings' sum: ordinary spending positive
  bool operator==(const MonthTotal&) const = default;
};

// The selected postings of one payee.
struct PayeeTotal {
  std::string payee;        // the payee's name; "" for transactions without one
  std::int64_t amount = 0;  // sum of home amounts, ledger sign
  std::int64_t count = 0;   // postings summed
  bool operator==(const PayeeTotal&) const = default;
};

// Every category the filter touches, by lower-cased path. An unknown stored kind counts as
// expense. Db; NotFound / Invalid for a category whose path breaks. No partial list.
Result<std::vector<CategoryTotal>> category_totals(db::LedgerDb& db, const ReportFilter& filter);

// The tree of `totals` (as category_totals returns them): each head followed by its subcategory
// rows in the given order, then its own-postings row when it has both. A head is keyed by its
// lower-cased first path segment and its kind, so an income and an expense category of one name,
// or a subcategory of another kind than its head, make heads of their own. Db.
Result<std::vector<CategoryTreeRow>> category_tree(db::LedgerDb& db, const std::vector<CategoryTotal>& totals);

// One entry per month from the filter's `from` month (else the first month with postings) to its
// `to` month (else the last), gaps filled with zeros; empty when nothing is selected. Db.
Result<std::vector<MonthTotal>> monthly_totals(db::LedgerDb& db, const ReportFilter& filter);
// The same months, read in parts side by side when the filter has both ends and spans at least
// two months (side_reads.h); else, or when the parts saw a change of the ledger, as above. Db.
Result<std::vector<MonthTotal>> monthly_totals(db::LedgerDb& db, const ReportFilter& filter, const SideReaders& side);

// The payees with the largest sums first, at most `limit` (a negative limit: all). Db.
Result<std::vector<PayeeTotal>> payee_totals(db::LedgerDb& db, const ReportFilter& filter, std::int64_t limit);

}  // namespace tessary::reports
