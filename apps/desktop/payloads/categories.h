// The JSON forms of the category, payee and text-fix results, and of the defaults a payee's
// earlier entries propose. Each record is one field list (payloads/json.h): its snake_case keys
// in declaration order; lists are arrays of those objects.
#pragma once

#include "apps/desktop/payloads/json.h"
#include "core/category_tree/tree.h"
#include "core/ledger/payee_defaults.h"
#include "core/payees/list.h"
#include "core/textfix/fixes.h"

namespace tessary::payloads {

// id, name, path, parent_id, kind, depth, postings, reconciled, last_used, children, references.
template <>
struct RecordTraits<category_tree::CategorySummary> {
  static const RecordShape<category_tree::CategorySummary>& shape();
};
// id, path, kind.
template <>
struct RecordTraits<category_tree::CategoryRef> {
  static const RecordShape<category_tree::CategoryRef>& shape();
};
// postings, transactions, reconciled, children, references.
template <>
struct RecordTraits<category_tree::CategoryMergePreview> {
  static const RecordShape<category_tree::CategoryMergePreview>& shape();
};
// id, name, entries, reconciled, last_used, references, usual_category, aliases.
template <>
struct RecordTraits<payees::PayeeSummary> {
  static const RecordShape<payees::PayeeSummary>& shape();
};
// entries, reconciled, references, removed.
template <>
struct RecordTraits<payees::PayeeMergeResult> {
  static const RecordShape<payees::PayeeMergeResult>& shape();
};
// total, to_apply, reconciled, already, changed, missing, payees_removed, backup.
template <>
struct RecordTraits<textfix::TextFixReport> {
  static const RecordShape<textfix::TextFixReport>& shape();
};
// found, other_account_id, other_kind, other_name, is_split, legs, memo, amount, last_date.
template <>
struct RecordTraits<ledger::PayeeDefaults> {
  static const RecordShape<ledger::PayeeDefaults>& shape();
};
// A leg of those defaults: account_id, kind (as stored), name, amount, memo.
template <>
struct RecordTraits<ledger::PayeeDefaultLeg> {
  static const RecordShape<ledger::PayeeDefaultLeg>& shape();
};

}  // namespace tessary::payloads
