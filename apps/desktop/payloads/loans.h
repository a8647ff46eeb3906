// The JSON forms of the loan records: LoanTerms with its RateChange list (read by save_loan and
// written back), WhatIf with its Lump list (read by loan_what_if), and the results LoanView,
// LoanSchedule with its rows, LoanActualRow, NextPayment and WhatIfResult.
//
// Each record is one field list (payloads/json.h). Integers are whole JSON numbers in the 64-bit
// range; a fraction, a number out of range or a date that is no calendar day is refused by the
// reader; ranges and meanings are save_loan's business.
#pragma once

#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/loan/view.h"

namespace tessary::payloads {

// RateChange: date and rate_e6 required; payment and term_months integer or null, and may be
// left off the end of the array form.
template <>
struct RecordTraits<loan::RateChange> {
  static const RecordShape<loan::RateChange>& shape();
};
// Lump: date and amount, both required.
template <>
struct RecordTraits<loan::Lump> {
  static const RecordShape<loan::Lump>& shape();
};
// LoanTerms: account_id, original_amount, first_payment_date, term_months, rate_e6 required;
// payment and interest_category_id null or missing for none; rate_changes missing for none (null
// is refused).
template <>
struct RecordTraits<loan::LoanTerms> {
  static const RecordShape<loan::LoanTerms>& shape();
};
// WhatIf: every field may be missing (0, none, empty, false).
template <>
struct RecordTraits<loan::WhatIf> {
  static const RecordShape<loan::WhatIf>& shape();
};
template <>
struct RecordTraits<loan::LoanScheduleRow> {
  static const RecordShape<loan::LoanScheduleRow>& shape();
};
template <>
struct RecordTraits<loan::LoanSchedule> {
  static const RecordShape<loan::LoanSchedule>& shape();
};
template <>
struct RecordTraits<loan::NextPayment> {
  static const RecordShape<loan::NextPayment>& shape();
};
template <>
struct RecordTraits<loan::LoanActualRow> {
  static const RecordShape<loan::LoanActualRow>& shape();
};
template <>
struct RecordTraits<loan::LoanView> {
  static const RecordShape<loan::LoanView>& shape();
};
template <>
struct RecordTraits<loan::WhatIfResult> {
  static const RecordShape<loan::WhatIfResult>& shape();
};

// The list readers of the nested records: a JSON array, anything else refused.
Result<std::vector<loan::RateChange>> read_rate_change(const InJson& value);
Result<std::vector<loan::Lump>> read_lump(const InJson& value);

// The writers the loan commands answer with, each from the record's field list.
Json write_loan_terms(const loan::LoanTerms& terms);
Json write_loan_schedule(const loan::LoanSchedule& schedule);
// Appends `key` holding the schedule, or null.
void write_loan_schedule_field(Json& obj, std::string_view key, const std::optional<loan::LoanSchedule>& schedule);
// Appends "actual" holding the rows.
void write_loan_actual_field(Json& obj, const std::vector<loan::LoanActualRow>& rows);

}  // namespace tessary::payloads
