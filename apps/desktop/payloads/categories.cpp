// Category, payee and text-fix records of payloads/categories.h.
#include "apps/desktop/payloads/categories.h"

namespace tessary::payloads {

const RecordShape<category_tree::CategorySummary>& RecordTraits<category_tree::CategorySummary>::shape() {
  using C = category_tree::CategorySummary;
  static const RecordShape<C> s{
      "CategorySummary",
      {field("id", &C::id), field("name", &C::name), field("path", &C::path), field("parent_id", &C::parent_id),
       field("kind", &C::kind), field("depth", &C::depth), field("postings", &C::postings),
       field("reconciled", &C::reconciled), field("last_used", &C::last_used), field("children", &C::children),
       field("references", &C::references)}};
  return s;
}

const RecordShape<category_tree::CategoryRef>& RecordTraits<category_tree::CategoryRef>::shape() {
  using C = category_tree::CategoryRef;
  static const RecordShape<C> s{"CategoryRef", {field("id", &C::id), field("path", &C::path), field("kind", &C::kind)}};
  return s;
}

const RecordShape<category_tree::CategoryMergePreview>& RecordTraits<category_tree::CategoryMergePreview>::shape() {
  using P = category_tree::CategoryMergePreview;
  static const RecordShape<P> s{
      "CategoryMergePreview",
      {field("postings", &P::postings), field("transactions", &P::transactions), field("reconciled", &P::reconciled),
       field("children", &P::children), field("references", &P::references)}};
  return s;
}

const RecordShape<payees::PayeeSummary>& RecordTraits<payees::PayeeSummary>::shape() {
  using P = payees::PayeeSummary;
  static const RecordShape<P> s{
      "PayeeSummary",
      {field("id", &P::id), field("name", &P::name), field("entries", &P::entries),
       field("reconciled", &P::reconciled), field("last_used", &P::last_used), field("references", &P::references),
       field("usual_category", &P::usual_category), field("aliases", &P::aliases)}};
  return s;
}

const RecordShape<payees::PayeeMergeResult>& RecordTraits<payees::PayeeMergeResult>::shape() {
  using R = payees::PayeeMergeResult;
  static const RecordShape<R> s{
      "PayeeMergeResult",
      {field("entries", &R::entries), field("reconciled", &R::reconciled), field("references", &R::references),
       field("removed", &R::removed)}};
  return s;
}

const RecordShape<textfix::TextFixReport>& RecordTraits<textfix::TextFixReport>::shape() {
  using R = textfix::TextFixReport;
  static const RecordShape<R> s{
      "TextFixReport",
      {field("total", &R::total), field("to_apply", &R::to_apply), field("reconciled", &R::reconciled),
       field("already", &R::already), field("changed", &R::changed), field("missing", &R::missing),
       field("payees_removed", &R::payees_removed), field("backup", &R::backup)}};
  return s;
}

const RecordShape<ledger::PayeeDefaults>& RecordTraits<ledger::PayeeDefaults>::shape() {
  using D = ledger::PayeeDefaults;
  static const RecordShape<D> s{
      "PayeeDefaults",
      {field("found", &D::found), field("other_account_id", &D::other_account_id),
       field("other_kind", &D::other_kind), field("other_name", &D::other_name), field("is_split", &D::is_split),
       field("legs", &D::legs), field("memo", &D::memo), field("amount", &D::amount),
       field("last_date", &D::last_date)}};
  return s;
}

const RecordShape<ledger::PayeeDefaultLeg>& RecordTraits<ledger::PayeeDefaultLeg>::shape() {
  using L = ledger::PayeeDefaultLeg;
  static const RecordShape<L> s{
      "PayeeDefaultLeg",
      {field("account_id", &L::account_id), field("kind", &L::kind), field("name", &L::name),
       field("amount", &L::amount), field("memo", &L::memo)}};
  return s;
}

}  // namespace tessary::payloads
