// The JSON forms of the QIF import: the import request with its currency answers, the result of
// each file, the currency plan and the peek into a file. Each record is one field list
// (payloads/json.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/qif/currency.h"
#include "core/qif/import.h"

namespace tessary::payloads {

// The argument `req` of import_qif.
struct ImportRequest {
  std::vector<std::string> paths;               // the QIF files, in order
  bool skip_duplicates = false;                 // the import's skip_duplicates option
  std::optional<std::string> default_account;   // for the records of a nameless account
  std::vector<qif::GroupChoice> currencies;     // the currency answers; empty when missing
};

// What qif_peek tells of a file.
struct QifPeek {
  bool named = true;                  // no nameless account holds a record
  std::uint64_t transactions = 0;     // register and investment records of all accounts
  std::vector<std::string> accounts;  // names of the named accounts, in file order
};

// GroupChoice: accounts and currency, both required.
template <>
struct RecordTraits<qif::GroupChoice> {
  static const RecordShape<qif::GroupChoice>& shape();
};
// ImportRequest: paths and skip_duplicates required; default_account null or missing for none;
// currencies missing for none.
template <>
struct RecordTraits<ImportRequest> {
  static const RecordShape<ImportRequest>& shape();
};
// QifImportResult as the page reads it; added_by_account as [name, count] pairs by name.
template <>
struct RecordTraits<qif::QifImportResult> {
  static const RecordShape<qif::QifImportResult>& shape();
};
template <>
struct RecordTraits<qif::PlanAccount> {
  static const RecordShape<qif::PlanAccount>& shape();
};
template <>
struct RecordTraits<qif::CurrencyGroup> {
  static const RecordShape<qif::CurrencyGroup>& shape();
};
template <>
struct RecordTraits<qif::CurrencyPlan> {
  static const RecordShape<qif::CurrencyPlan>& shape();
};
template <>
struct RecordTraits<QifPeek> {
  static const RecordShape<QifPeek>& shape();
};

}  // namespace tessary::payloads
