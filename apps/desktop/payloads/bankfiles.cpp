// Field lists of payloads/bankfiles.h.
#include "apps/desktop/payloads/bankfiles.h"

namespace tessary::payloads {

const RecordShape<connect::ofx::OfxAccountResult>& RecordTraits<connect::ofx::OfxAccountResult>::shape() {
  using R = connect::ofx::OfxAccountResult;
  static const RecordShape<R> kShape{
      "OfxAccountResult",
      {field("source_account_id", &R::source_account_id), field("institution", &R::institution),
       field("mask", &R::mask), field("kind", &R::kind), field("currency", &R::currency),
       field("account_id", &R::account_id), field("account_name", &R::account_name), field("start", &R::start),
       field("end", &R::end), field("transactions", &R::transactions), field("added", &R::added),
       field("cleared", &R::cleared), field("already", &R::already), field("removed", &R::removed)}};
  return kShape;
}

const RecordShape<OfxImportResult>& RecordTraits<OfxImportResult>::shape() {
  static const RecordShape<OfxImportResult> kShape{
      "OfxImportResult", {field("accounts", &OfxImportResult::accounts)}};
  return kShape;
}

const RecordShape<connect::csvfile::Mapping>& RecordTraits<connect::csvfile::Mapping>::shape() {
  using M = connect::csvfile::Mapping;
  static const RecordShape<M> kShape{
      "Mapping",
      {field("date", &M::date), field("amount", &M::amount), field("amount_alt", &M::amount_alt),
       field("debit", &M::debit), field("credit", &M::credit), field("payee", &M::payee), field("memo", &M::memo),
       field("check", &M::check), field_or("extras", &M::extras, {}), field_or("extra_labels", &M::extra_labels, {}),
       field("category_col", &M::category_col), field_or("categories", &M::categories, {}),
       field("account_col", &M::account_col), field_or("accounts", &M::accounts, {}),
       field_or("flip", &M::flip, false), field_or("dates", &M::dates, connect::csvfile::DateOrder::Auto)}};
  return kShape;
}

const RecordShape<CsvValueCount>& RecordTraits<CsvValueCount>::shape() {
  static const RecordShape<CsvValueCount> kShape{
      "CsvValueCount", {field("value", &CsvValueCount::value), field("rows", &CsvValueCount::rows)}};
  return kShape;
}

const RecordShape<CsvColumn>& RecordTraits<CsvColumn>::shape() {
  static const RecordShape<CsvColumn> kShape{
      "CsvColumn",
      {field("name", &CsvColumn::name), field("sample", &CsvColumn::sample),
       field("values", &CsvColumn::values)}};
  return kShape;
}

const RecordShape<CsvLook>& RecordTraits<CsvLook>::shape() {
  using L = CsvLook;
  static const RecordShape<L> kShape{
      "CsvLook",
      {field("columns", &L::columns), field("rows", &L::rows),
       field("delimiter", &L::delimiter), field("had_header", &L::had_header), field("signature", &L::signature),
       field("mapping", &L::mapping), field("remembered", &L::remembered), field("from_elsewhere", &L::from_elsewhere),
       field("dates_ambiguous", &L::dates_ambiguous)}};
  return kShape;
}

const RecordShape<connect::csvfile::CsvEntry>& RecordTraits<connect::csvfile::CsvEntry>::shape() {
  using E = connect::csvfile::CsvEntry;
  static const RecordShape<E> kShape{
      "CsvEntry",
      {field("date", &E::date), field("amount", &E::amount), field("payee", &E::payee), field("memo", &E::memo),
       field("check", &E::check), field("category", &E::category), field("account", &E::account),
       field("account_said", &E::account_said)}};
  return kShape;
}

const RecordShape<connect::csvfile::ImportProblem>& RecordTraits<connect::csvfile::ImportProblem>::shape() {
  using P = connect::csvfile::ImportProblem;
  static const RecordShape<P> kShape{
      "ImportProblem",
      {field("row", &P::row), field("column", &P::column), field("value", &P::value), field("what", &P::what)}};
  return kShape;
}

const RecordShape<CsvPreview>& RecordTraits<CsvPreview>::shape() {
  static const RecordShape<CsvPreview> kShape{
      "CsvPreview",
      {field("entries", &CsvPreview::entries), field("problems", &CsvPreview::problems),
       field("total", &CsvPreview::total), field("already", &CsvPreview::already),
       field("entered", &CsvPreview::entered)}};
  return kShape;
}

const RecordShape<connect::csvfile::CsvImportResult>& RecordTraits<connect::csvfile::CsvImportResult>::shape() {
  using R = connect::csvfile::CsvImportResult;
  static const RecordShape<R> kShape{
      "CsvImportResult",
      {field("added", &R::added), field("already", &R::already), field("replaced", &R::replaced),
       field("entered", &R::entered), field("problems", &R::problems)}};
  return kShape;
}

}  // namespace tessary::payloads
