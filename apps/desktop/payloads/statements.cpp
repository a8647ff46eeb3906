// JSON forms of the statement records; see payloads/statements.h.
#include "apps/desktop/payloads/statements.h"

namespace tessary::payloads {

desktop::StatementFile file_of(const FilingRequestArg& arg) { return {arg.name, arg.path, arg.data}; }

connect::stmtfile::FilingRequest request_of(const FilingRequestArg& arg) {
  return {arg.name, arg.account_id, arg.period, arg.bank, arg.mask};
}

const RecordShape<desktop::StatementFile>& RecordTraits<desktop::StatementFile>::shape() {
  using F = desktop::StatementFile;
  static const RecordShape<F> kShape{
      "StatementFile", {field("name", &F::name), field("path", &F::path), field("data", &F::data)}};
  return kShape;
}

const RecordShape<FilingRequestArg>& RecordTraits<FilingRequestArg>::shape() {
  using F = FilingRequestArg;
  static const RecordShape<F> kShape{
      "StatementFiling",
      {field("name", &F::name), field("path", &F::path), field("data", &F::data), field("account_id", &F::account_id),
       field("period", &F::period), field("bank", &F::bank), field("mask", &F::mask)},
      /*object_only=*/true};
  return kShape;
}

const RecordShape<connect::statements::StatementEntry>& RecordTraits<connect::statements::StatementEntry>::shape() {
  using E = connect::statements::StatementEntry;
  static const RecordShape<E> kShape{
      "StatementEntry",
      {field("statement_id", &E::statement_id), field("item_label", &E::item_label),
       field("source_account_id", &E::source_account_id), field("account_name", &E::account_name),
       field("account_mask", &E::account_mask), field("account_id", &E::account_id),
       field("display_name", &E::display_name), field("period", &E::period), field("path", &E::path),
       field("downloaded_at", &E::downloaded_at), field("opened_at", &E::opened_at), field("error", &E::error)}};
  return kShape;
}

const RecordShape<connect::statements::StatementList>& RecordTraits<connect::statements::StatementList>::shape() {
  using L = connect::statements::StatementList;
  static const RecordShape<L> kShape{"StatementList",
                                     {field("folder", &L::folder), field("statements", &L::statements)}};
  return kShape;
}

const RecordShape<connect::stmtfile::InspectedStatement>& RecordTraits<connect::stmtfile::InspectedStatement>::shape() {
  using S = connect::stmtfile::InspectedStatement;
  static const RecordShape<S> kShape{
      "InspectedStatement",
      {out<S>("name", [](const S& s) { return s.inspection.name; }),
       out<S>("size", [](const S& s) { return s.inspection.size; }),
       out<S>("sha256", [](const S& s) { return s.inspection.sha256; }),
       out<S>("bank", [](const S& s) { return s.inspection.bank; }),
       out<S>("masks", [](const S& s) { return s.inspection.masks; }),
       out<S>("period", [](const S& s) { return s.inspection.period; }),
       out<S>("period_end", [](const S& s) { return s.inspection.period_end; }),
       out<S>("periods_seen", [](const S& s) { return s.inspection.periods_seen; }),
       out<S>("looks_like_statement", [](const S& s) { return s.inspection.looks_like_statement; }),
       out<S>("text_chars", [](const S& s) { return s.inspection.text_chars; }),
       out<S>("notes", [](const S& s) { return s.inspection.notes; }), field("account_id", &S::account_id),
       field("account_name", &S::account_name), field("matched_by", &S::matched_by),
       field("already_filed", &S::already_filed)}};
  return kShape;
}

const RecordShape<connect::stmtfile::FilingOutcome>& RecordTraits<connect::stmtfile::FilingOutcome>::shape() {
  using O = connect::stmtfile::FilingOutcome;
  static const RecordShape<O> kShape{
      "FilingOutcome",
      {field("name", &O::name), field("filed", &O::filed), field("path", &O::path), field("note", &O::note)}};
  return kShape;
}

const RecordShape<connect::statements::TidyReport>& RecordTraits<connect::statements::TidyReport>::shape() {
  using T = connect::statements::TidyReport;
  static const RecordShape<T> kShape{
      "TidyReport",
      {field("rows_merged", &T::rows_merged), field("files_removed", &T::files_removed),
       field("kept_apart", &T::kept_apart), field("unreadable", &T::unreadable)}};
  return kShape;
}

const RecordShape<connect::statements::PeriodsToReconcile>& RecordTraits<connect::statements::PeriodsToReconcile>::shape() {
  using T = connect::statements::PeriodsToReconcile;
  static const RecordShape<T> kShape{"PeriodsToReconcile",
                                     {field("account_id", &T::account_id), field("periods", &T::periods)}};
  return kShape;
}

const RecordShape<connect::statements::StatementFetchReport>& RecordTraits<connect::statements::StatementFetchReport>::shape() {
  using T = connect::statements::StatementFetchReport;
  static const RecordShape<T> kShape{
      "StatementFetchReport",
      {field("listed", &T::listed), field("downloaded", &T::downloaded), field("present", &T::present),
       field("warnings", &T::warnings), field("errors", &T::errors)}};
  return kShape;
}

}  // namespace tessary::payloads
