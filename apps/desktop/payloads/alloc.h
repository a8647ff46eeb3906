// The JSON forms of the asset-allocation records: Mix and Target (read from the page and written
// back), and the view's AllocationClass, AllocationLine with its AllocationHolding list,
// AllocationCash and AllocationMove.
//
// Each record is one field list (payloads/json.h). Integers are whole JSON numbers in the 64-bit
// range; whether shares add up and targets are in range is the alloc core's business.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/alloc/view.h"

namespace tessary::payloads {

// Mix: all four shares required ("missing field `other_bps`").
template <>
struct RecordTraits<alloc::Mix> {
  static const RecordShape<alloc::Mix>& shape();
};
// Target: every key may be left out and takes its own default; a mode that is not text or an
// include_bank that is not true or false is refused.
template <>
struct RecordTraits<alloc::Target> {
  static const RecordShape<alloc::Target>& shape();
};
// The view's records, written only.
template <>
struct RecordTraits<alloc::AllocationClass> {
  static const RecordShape<alloc::AllocationClass>& shape();
};
template <>
struct RecordTraits<alloc::AllocationHolding> {
  static const RecordShape<alloc::AllocationHolding>& shape();
};
template <>
struct RecordTraits<alloc::AllocationLine> {
  static const RecordShape<alloc::AllocationLine>& shape();
};
template <>
struct RecordTraits<alloc::AllocationCash> {
  static const RecordShape<alloc::AllocationCash>& shape();
};
template <>
struct RecordTraits<alloc::AllocationMove> {
  static const RecordShape<alloc::AllocationMove>& shape();
};

// The argument `mix` of the mix commands: null or no key is no mix (forget the user's choice).
Result<std::optional<alloc::Mix>> arg_mix(const Args& args);

// Appends `key` holding the mix.
void write_mix(Json& obj, std::string_view key, const alloc::Mix& mix);
// Each appends its own key: "classes", "lines", "cash", "moves".
void write_allocation_classes(Json& obj, const std::vector<alloc::AllocationClass>& classes);
void write_allocation_lines(Json& obj, const std::vector<alloc::AllocationLine>& lines);
void write_allocation_cash(Json& obj, const std::vector<alloc::AllocationCash>& cash);
void write_allocation_moves(Json& obj, const std::vector<alloc::AllocationMove>& moves);

}  // namespace tessary::payloads
