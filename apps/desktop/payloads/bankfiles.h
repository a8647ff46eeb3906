// The JSON forms of the bank-file imports: the OFX import's result per statement and the
// command's answer that holds them; the CSV dialog's look at a file, its column mapping, the
// preview and the import's result.
#pragma once

#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/connect/csvfile/import.h"
#include "core/connect/csvfile/mapping.h"
#include "core/connect/ofx/import.h"

namespace tessary::payloads {

// The answer of ofx_import: one entry per statement, in the reader's order.
struct OfxImportResult {
  std::vector<connect::ofx::OfxAccountResult> accounts;
};

// A column's distinct text and how many rows hold it.
struct CsvValueCount {
  std::string value;
  std::uint64_t rows = 0;
};

// One column of a CSV file as the dialog shows it.
struct CsvColumn {
  std::string name;                   // the header cell, or "Column {n}"
  std::vector<std::string> sample;    // up to three non-blank cells, in row order
  std::vector<CsvValueCount> values;  // distinct texts by count; empty beyond 30
};

// What csv_look answers.
struct CsvLook {
  std::vector<CsvColumn> columns;
  std::uint64_t rows = 0;              // data rows
  std::string delimiter;               // one character
  bool had_header = false;
  std::string signature;               // the key the mapping is remembered under
  connect::csvfile::Mapping mapping;   // remembered, carried over, or guessed; pairings added
  bool remembered = false;             // found among the remembered mappings
  bool from_elsewhere = false;         // remembered, but not this account's for this signature
  bool dates_ambiguous = false;        // the date column's dates read either way
};

// What csv_preview answers: at most `limit` of each.
struct CsvPreview {
  std::vector<connect::csvfile::CsvEntry> entries;  // the first `limit` rows read
  std::vector<connect::csvfile::ImportProblem> problems;
  std::uint64_t total = 0;    // every row read, before the limit
  std::uint64_t already = 0;  // rows of the file imported before (connect::csvfile::TakenIn)
  std::uint64_t entered = 0;  // of those, the rows entered in a register
};

template <>
struct EnumNames<connect::csvfile::DateOrder> {
  static constexpr std::string_view type = "DateOrder";
  static constexpr std::array<std::string_view, 3> names = {"auto", "dayfirst", "monthfirst"};
};

// Keys date ... dates in the record's field order; read from an object or an array.
template <>
struct RecordTraits<connect::csvfile::Mapping> {
  static const RecordShape<connect::csvfile::Mapping>& shape();
};
// Keys value, rows.
template <>
struct RecordTraits<CsvValueCount> {
  static const RecordShape<CsvValueCount>& shape();
};
// Keys name, sample, values.
template <>
struct RecordTraits<CsvColumn> {
  static const RecordShape<CsvColumn>& shape();
};
// Keys columns, rows, delimiter, had_header, signature, mapping, remembered, from_elsewhere,
// dates_ambiguous.
template <>
struct RecordTraits<CsvLook> {
  static const RecordShape<CsvLook>& shape();
};
// Keys date, amount, payee, memo, check, category, account, account_said.
template <>
struct RecordTraits<connect::csvfile::CsvEntry> {
  static const RecordShape<connect::csvfile::CsvEntry>& shape();
};
// Keys row, column, value, what.
template <>
struct RecordTraits<connect::csvfile::ImportProblem> {
  static const RecordShape<connect::csvfile::ImportProblem>& shape();
};
// Keys entries, problems.
template <>
struct RecordTraits<CsvPreview> {
  static const RecordShape<CsvPreview>& shape();
};
// Keys added, already, replaced, entered, problems.
template <>
struct RecordTraits<connect::csvfile::CsvImportResult> {
  static const RecordShape<connect::csvfile::CsvImportResult>& shape();
};

// Keys in the record's field order; account_id, account_name, start and end null when absent.
template <>
struct RecordTraits<connect::ofx::OfxAccountResult> {
  static const RecordShape<connect::ofx::OfxAccountResult>& shape();
};
// Key accounts.
template <>
struct RecordTraits<OfxImportResult> {
  static const RecordShape<OfxImportResult>& shape();
};

}  // namespace tessary::payloads
