// The JSON form of the icon records: a payee's logo as the page draws it.
#pragma once

#include "apps/desktop/payloads/json.h"
#include "core/icons/badges.h"
#include "core/icons/store.h"
#include "core/icons/sweep.h"

namespace tessary::payloads {

// payee_id, payee, name, logo_b64, mime, color.
template <>
struct RecordTraits<ledger::PayeeIcon> {
  static const RecordShape<ledger::PayeeIcon>& shape();
};

// looked, found, left.
template <>
struct RecordTraits<icons::IconSweepResult> {
  static const RecordShape<icons::IconSweepResult>& shape();
};

// account_id, item_label, name, logo_png_b64, mime, color, own.
template <>
struct RecordTraits<icons::AccountBadge> {
  static const RecordShape<icons::AccountBadge>& shape();
};

}  // namespace tessary::payloads
