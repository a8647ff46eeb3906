// Icon records of payloads/icons.h.
#include "apps/desktop/payloads/icons.h"

namespace tessary::payloads {

const RecordShape<ledger::PayeeIcon>& RecordTraits<ledger::PayeeIcon>::shape() {
  using R = ledger::PayeeIcon;
  static const RecordShape<R> s{
      "PayeeIcon",
      {field("payee_id", &R::payee_id), field("payee", &R::payee), field("name", &R::name),
       field("logo_b64", &R::logo_b64), field("mime", &R::mime), field("color", &R::color)}};
  return s;
}

const RecordShape<icons::IconSweepResult>& RecordTraits<icons::IconSweepResult>::shape() {
  using R = icons::IconSweepResult;
  static const RecordShape<R> s{"IconSweepResult",
                                {field("looked", &R::looked), field("found", &R::found), field("left", &R::left)}};
  return s;
}

const RecordShape<icons::AccountBadge>& RecordTraits<icons::AccountBadge>::shape() {
  using R = icons::AccountBadge;
  static const RecordShape<R> s{
      "AccountBadge",
      {field("account_id", &R::account_id), field("item_label", &R::item_label), field("name", &R::name),
       field("logo_png_b64", &R::logo_png_b64), field("mime", &R::mime), field("color", &R::color),
       field("own", &R::own)}};
  return s;
}

}  // namespace tessary::payloads
