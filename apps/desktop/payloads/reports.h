// The JSON forms of the saved reports and of the order of the page's report list.
//
// Each record is one field list (payloads/json.h): its keys in order, read and written from it.
#pragma once

#include "apps/desktop/payloads/json.h"
#include "core/reports/saved.h"

namespace tessary::payloads {

// A saved report: id, name, definition (the page's own JSON text, as a string).
template <>
struct RecordTraits<reports::SavedReport> {
  static const RecordShape<reports::SavedReport>& shape();
};

// The report list's order, written {"builtin": [...], "saved": [...]}; as "order" of
// set_report_order either key may be missing (an empty list), or the array [builtin, saved].
template <>
struct RecordTraits<reports::ReportOrder> {
  static const RecordShape<reports::ReportOrder>& shape();
};

}  // namespace tessary::payloads
