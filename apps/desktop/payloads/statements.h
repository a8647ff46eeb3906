// The JSON forms of the statement records: StatementFile and FilingRequest as the statement
// commands read them; StatementEntry, StatementList, InspectedStatement, FilingOutcome and
// TidyReport, StatementFetchReport and PeriodsToReconcile as they answer.
#pragma once

#include <optional>
#include <string>

#include "apps/desktop/payloads/json.h"
#include "apps/desktop/statement_file.h"
#include "core/connect/statements/fetch.h"
#include "core/connect/stmtfile/filing.h"
#include "core/connect/statements/folder.h"
#include "core/connect/stmtfile/matching.h"
#include "core/connect/statements/reconcile.h"
#include "core/connect/statements/tidy.h"

namespace tessary::payloads {

// One element of statements_file's `files`: the file (name, path or data) and what to file it as.
struct FilingRequestArg {
  std::string name;
  std::optional<std::string> path;
  std::optional<std::string> data;
  std::string account_id;
  std::string period;
  std::optional<std::string> bank;
  std::optional<std::string> mask;
};
desktop::StatementFile file_of(const FilingRequestArg& arg);
connect::stmtfile::FilingRequest request_of(const FilingRequestArg& arg);

// name required; path and data may be null or missing.
template <>
struct RecordTraits<desktop::StatementFile> {
  static const RecordShape<desktop::StatementFile>& shape();
};
template <>
struct RecordTraits<FilingRequestArg> {
  static const RecordShape<FilingRequestArg>& shape();
};
template <>
struct RecordTraits<connect::statements::StatementEntry> {
  static const RecordShape<connect::statements::StatementEntry>& shape();
};
template <>
struct RecordTraits<connect::statements::StatementList> {
  static const RecordShape<connect::statements::StatementList>& shape();
};
// The recognition fields, then account_id, account_name, matched_by, already_filed.
template <>
struct RecordTraits<connect::stmtfile::InspectedStatement> {
  static const RecordShape<connect::stmtfile::InspectedStatement>& shape();
};
template <>
struct RecordTraits<connect::stmtfile::FilingOutcome> {
  static const RecordShape<connect::stmtfile::FilingOutcome>& shape();
};
template <>
struct RecordTraits<connect::statements::TidyReport> {
  static const RecordShape<connect::statements::TidyReport>& shape();
};

template <>
struct RecordTraits<connect::statements::PeriodsToReconcile> {
  static const RecordShape<connect::statements::PeriodsToReconcile>& shape();
};

template <>
struct RecordTraits<connect::statements::StatementFetchReport> {
  static const RecordShape<connect::statements::StatementFetchReport>& shape();
};

}  // namespace tessary::payloads
