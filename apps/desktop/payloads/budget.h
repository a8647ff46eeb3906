// The JSON forms of the budget and credit-score records: BudgetMonth with its lines and totals
// and BudgetYear with its lines as the budget commands answer them; CreditScoreReading as the
// credit commands answer it, and NewReading as save_credit_score reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/budget/credit.h"
#include "core/budget/month.h"

namespace tessary::payloads {

// The reading the page sends: as_of, source and score required (missing ones are named in that
// order); id, bureau, model and note may be null or missing.
struct NewReading {
  std::optional<std::string> id;      // the reading to change; absent for a new one
  Date as_of;
  std::string source;
  std::optional<std::string> bureau;  // absent: not stated
  std::optional<std::string> model;   // absent: not stated
  std::int64_t score = 0;
  std::optional<std::string> note;
};
// The reading the core saves.
budget::CreditScoreReading to_reading(const NewReading& in);

template <>
struct RecordTraits<budget::BudgetLine> {
  static const RecordShape<budget::BudgetLine>& shape();
};
template <>
struct RecordTraits<budget::BudgetTotals> {
  static const RecordShape<budget::BudgetTotals>& shape();
};
template <>
struct RecordTraits<budget::BudgetMonth> {
  static const RecordShape<budget::BudgetMonth>& shape();
};
// budget and spent as arrays of twelve numbers, January first.
template <>
struct RecordTraits<budget::BudgetYearLine> {
  static const RecordShape<budget::BudgetYearLine>& shape();
};
template <>
struct RecordTraits<budget::BudgetYear> {
  static const RecordShape<budget::BudgetYear>& shape();
};
// Keys id, as_of, source, bureau, model, score, note; note null when absent.
template <>
struct RecordTraits<budget::CreditScoreReading> {
  static const RecordShape<budget::CreditScoreReading>& shape();
};
template <>
struct RecordTraits<NewReading> {
  static const RecordShape<NewReading>& shape();
};

// The writers the credit commands answer with.
Json write_credit_score(const budget::CreditScoreReading& reading);
Json write_credit_scores(const std::vector<budget::CreditScoreReading>& readings);

}  // namespace tessary::payloads
