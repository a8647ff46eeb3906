// JSON forms of the review queue's records; see payloads/review.h.
#include "apps/desktop/payloads/review.h"

namespace tessary::payloads {

const RecordShape<connect::PendingTxn>& RecordTraits<connect::PendingTxn>::shape() {
  using P = connect::PendingTxn;
  static const RecordShape<P> kShape{
      "PendingTxn",
      {field("id", &P::id), field("source", &P::source), field("native_id", &P::native_id),
       field("source_account_id", &P::source_account_id), field("account_id", &P::account_id),
       field("account_name", &P::account_name), field("date", &P::date), field("amount", &P::amount),
       field("description", &P::description), field("payee", &P::payee), field("category_id", &P::category_id),
       field("category_path", &P::category_path), field("memo", &P::memo), field("state", &P::state),
       field("match_posting_id", &P::match_posting_id), field("match_note", &P::match_note),
       field("match_transaction_id", &P::match_transaction_id), field("fetched_at", &P::fetched_at),
       field("kind", &P::kind), field("action", &P::action), field("security", &P::security),
       field("symbol", &P::symbol), field("quantity_e8", &P::quantity_e8), field("price_e6", &P::price_e6),
       field("fees", &P::fees), field("counterpart_posting_id", &P::counterpart_posting_id),
       field("counterpart_pending_id", &P::counterpart_pending_id),
       field("counterpart_transaction_id", &P::counterpart_transaction_id),
       field("counterpart_account", &P::counterpart_account),
       field("counterpart_account_id", &P::counterpart_account_id)}};
  return kShape;
}

const RecordShape<PendingCount>& RecordTraits<PendingCount>::shape() {
  static const RecordShape<PendingCount> kShape{
      "PendingCount", {field("account_id", &PendingCount::account_id), field("count", &PendingCount::count)}};
  return kShape;
}

const RecordShape<connect::FillMergeReport>& RecordTraits<connect::FillMergeReport>::shape() {
  using R = connect::FillMergeReport;
  static const RecordShape<R> kShape{
      "FillMergeReport",
      {field("fills_before", &R::fills_before), field("orders_after", &R::orders_after),
       field("reconciled_skipped", &R::reconciled_skipped)}};
  return kShape;
}

const RecordShape<connect::BankBalance>& RecordTraits<connect::BankBalance>::shape() {
  using B = connect::BankBalance;
  static const RecordShape<B> kShape{
      "BankBalance",
      {field("account_id", &B::account_id), field("current", &B::current), field("available", &B::available),
       field("currency", &B::currency), field("as_of", &B::as_of), field("bank_type", &B::bank_type)}};
  return kShape;
}

const RecordShape<mobile::BankVerdict>& RecordTraits<mobile::BankVerdict>::shape() {
  using V = mobile::BankVerdict;
  static const RecordShape<V> kShape{
      "BankVerdict",
      {field("account_id", &V::account_id), field("measure", &V::measure), field("bank", &V::bank),
       field("ours", &V::ours), field("gap", &V::gap), field("agrees", &V::agrees)}};
  return kShape;
}

const RecordShape<connect::BankPendingItem>& RecordTraits<connect::BankPendingItem>::shape() {
  using I = connect::BankPendingItem;
  static const RecordShape<I> kShape{
      "BankPendingItem",
      {field("native_id", &I::native_id), field("account_id", &I::account_id), field("date", &I::date),
       field("amount", &I::amount), field("description", &I::description),
       field("match_posting_id", &I::match_posting_id), field("match_note", &I::match_note)}};
  return kShape;
}

const RecordShape<connect::AccountActivity>& RecordTraits<connect::AccountActivity>::shape() {
  using A = connect::AccountActivity;
  static const RecordShape<A> kShape{
      "AccountActivity",
      {field("account_id", &A::account_id), field("arrived", &A::arrived), field("at", &A::at)}};
  return kShape;
}

}  // namespace tessary::payloads
