// The JSON forms of the statement records: StatementFile and FilingRequest as the statement
// commands read them; StatementEntry, StatementList, InspectedStatement, FilingOutcome and
// TidyReport, StatementFetchReport and PeriodsToReconcile as they answer.
#pragma once

#include <optional>
#include <string>

#include "apps/desktop/payloads/json.h"
#include "apps/desktop/statement_file.h"
#include "core/statements/fetch.h"
#include "core/statements/filing.h"
#include "core/statements/folder.h"
#include "core/statements/matching.h"
#include "core/statements/reconcile.h"
#include "core/statements/tidy.h"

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
statements::FilingRequest request_of(const FilingRequestArg& arg);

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
struct RecordTraits<statements::StatementEntry> {
  static const RecordShape<statements::StatementEntry>& shape();
};
template <>
struct RecordTraits<statements::StatementList> {
  static const RecordShape<statements::StatementList>& shape();
};
// The recognition fields, then account_id, account_name, matched_by, already_filed.
template <>
struct RecordTraits<statements::InspectedStatement> {
  static const RecordShape<statements::InspectedStatement>& shape();
};
template <>
struct RecordTraits<statements::FilingOutcome> {
  static const RecordShape<statements::FilingOutcome>& shape();
};
template <>
struct RecordTraits<statements::TidyReport> {
  static const RecordShape<statements::TidyReport>& shape();
};

template <>
struct RecordTraits<statements::PeriodsToReconcile> {
  static const RecordShape<statements::PeriodsToReconcile>& shape();
};

template <>
struct RecordTraits<statements::StatementFetchReport> {
  static const RecordShape<statements::StatementFetchReport>& shape();
};

}  // namespace tessary::payloads
