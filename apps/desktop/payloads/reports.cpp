// Saved-report records of payloads/reports.h.
#include "apps/desktop/payloads/reports.h"

namespace tessary::payloads {

const RecordShape<reports::SavedReport>& RecordTraits<reports::SavedReport>::shape() {
  using R = reports::SavedReport;
  static const RecordShape<R> s{
      "SavedReport", {field("id", &R::id), field("name", &R::name), field("definition", &R::definition)}};
  return s;
}

const RecordShape<reports::ReportOrder>& RecordTraits<reports::ReportOrder>::shape() {
  using reports::ReportOrder;
  static const RecordShape<ReportOrder> kShape{
      "ReportOrder",
      {field_or("builtin", &ReportOrder::builtin, std::vector<std::string>{}),
       field_or("saved", &ReportOrder::saved, std::vector<std::string>{})}};
  return kShape;
}

}  // namespace tessary::payloads
