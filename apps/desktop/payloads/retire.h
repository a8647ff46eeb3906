// The JSON forms of the retirement planner's records: Settings, AccountTreatment, Stream and
// NewIncomePoint (read from the page and, but for the last two, written back) and IncomePoint
// (written), and the plan's results. A stream's `id` and a reading's `part` take null or a missing member as the empty
// text (a new stream, a whole benefit).
#pragma once

#include "apps/desktop/payloads/json.h"
#include "core/retire/history.h"
#include "core/retire/income.h"
#include "core/retire/plan.h"
#include "core/retire/points.h"
#include "core/retire/resources.h"
#include "core/retire/settings.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"

namespace tessary::payloads {

template <>
struct EnumNames<retire::Treatment> {
  static constexpr std::string_view type = "Treatment";
  static constexpr std::array<std::string_view, 3> names = {"liquid", "pension", "excluded"};
};

// Settings: retire_age, plan_to_age (0 to 4294967295) and real_return_bps required; the optional
// figures null or missing for absent; inflation_bps 250 when missing.
template <>
struct RecordTraits<retire::Settings> {
  static const RecordShape<retire::Settings>& shape();
};
// AccountTreatment: account_id, treatment and cola_bps required.
template <>
struct RecordTraits<retire::AccountTreatment> {
  static const RecordShape<retire::AccountTreatment>& shape();
};
// Stream: name, monthly, start_age and cola_bps required; the flags false when missing.
template <>
struct RecordTraits<retire::Stream> {
  static const RecordShape<retire::Stream>& shape();
};
// NewIncomePoint: source_kind, source_id, as_of and monthly required; source "typed" and
// estimate false when missing.
template <>
struct RecordTraits<retire::NewIncomePoint> {
  static const RecordShape<retire::NewIncomePoint>& shape();
};
template <>
struct RecordTraits<retire::IncomePoint> {
  static const RecordShape<retire::IncomePoint>& shape();
};

// The plan's results: written only. A PlanAccount's `account` is the twelve account members
// with `kind` by its lower-case name.
template <>
struct RecordTraits<retire::RetirementYear> {
  static const RecordShape<retire::RetirementYear>& shape();
};
template <>
struct RecordTraits<retire::PlanAccount> {
  static const RecordShape<retire::PlanAccount>& shape();
};
template <>
struct RecordTraits<retire::RetirementPlan> {
  static const RecordShape<retire::RetirementPlan>& shape();
};

// The income series: written only; a band's source kind and part are not written.
template <>
struct RecordTraits<retire::SeriesBand> {
  static const RecordShape<retire::SeriesBand>& shape();
};
template <>
struct RecordTraits<retire::SeriesCell> {
  static const RecordShape<retire::SeriesCell>& shape();
};
template <>
struct RecordTraits<retire::SeriesPoint> {
  static const RecordShape<retire::SeriesPoint>& shape();
};
template <>
struct RecordTraits<retire::IncomeSeries> {
  static const RecordShape<retire::IncomeSeries>& shape();
};

template <>
struct RecordTraits<retire::ResourcesPoint> {
  static const RecordShape<retire::ResourcesPoint>& shape();
};
template <>
struct RecordTraits<retire::ResourcesSeries> {
  static const RecordShape<retire::ResourcesSeries>& shape();
};

template <>
struct RecordTraits<retire::HistoryAccount> {
  static const RecordShape<retire::HistoryAccount>& shape();
};
template <>
struct RecordTraits<retire::HistoryYear> {
  static const RecordShape<retire::HistoryYear>& shape();
};
template <>
struct RecordTraits<retire::RetirementHistory> {
  static const RecordShape<retire::RetirementHistory>& shape();
};

}  // namespace tessary::payloads
