// Investment records of payloads/invest.h.
#include "apps/desktop/payloads/invest.h"

namespace tessary::payloads {

const RecordShape<invest::InvestInput>& RecordTraits<invest::InvestInput>::shape() {
  using I = invest::InvestInput;
  static const RecordShape<I> s{
      "InvestInput",
      {field("id", &I::id), field("account_id", &I::account_id), field("date", &I::date),
       field("action", &I::action), field("security", &I::security), field("quantity_e8", &I::quantity_e8),
       field("price_e6", &I::price_e6), field("amount", &I::amount), field("commission", &I::commission),
       field("other_account_id", &I::other_account_id), field("category", &I::category),
       field("payee", &I::payee), field("memo", &I::memo), field("exit_price_e6", &I::exit_price_e6),
       field("open_date", &I::open_date)}};
  return s;
}

const RecordShape<invest::Security>& RecordTraits<invest::Security>::shape() {
  using S = invest::Security;
  static const RecordShape<S> s{
      "SecurityInfo",
      {field("id", &S::id), field("name", &S::name), field("symbol", &S::symbol), field("kind", &S::kind),
       field("currency", &S::currency), field("price_symbol", &S::price_symbol)}};
  return s;
}

const RecordShape<prices::OptionContract>& RecordTraits<prices::OptionContract>::shape() {
  using O = prices::OptionContract;
  static const RecordShape<O> s{
      "OptionContract",
      {field("underlying", &O::underlying), field("put", &O::put), field("strike_e6", &O::strike_e6),
       field("expiry", &O::expiry), field("occ", &O::occ)}};
  return s;
}

const RecordShape<invest::Holding>& RecordTraits<invest::Holding>::shape() {
  using H = invest::Holding;
  static const RecordShape<H> s{
      "Holding",
      {field("security", &H::security), field("quantity_e8", &H::quantity_e8), field("cost_basis", &H::cost_basis),
       field("realized_gain", &H::realized_gain), field("cost_sold", &H::cost_sold), field("price_e6", &H::price_e6),
       field("price_date", &H::price_date), field("price_is_estimate", &H::price_is_estimate),
       field("market_value", &H::market_value), field("multiplier", &H::multiplier),
       field("unrealized", &H::unrealized), field("entry_price_e6", &H::entry_price_e6),
       field("opened_by", &H::opened_by), out<H>("option",
                [](const H& h) { return h.option ? write_record(*h.option) : Json(nullptr); }), field("day_change", &H::day_change)}};
  return s;
}

const RecordShape<HoldingsView>& RecordTraits<HoldingsView>::shape() {
  using V = HoldingsView;
  static const RecordShape<V> s{
      "HoldingsView", {field("cash", &V::cash), field("holdings", &V::holdings), field("total", &V::total)}};
  return s;
}

const RecordShape<invest::RoundTrip>& RecordTraits<invest::RoundTrip>::shape() {
  using R = invest::RoundTrip;
  static const RecordShape<R> s{
      "RoundTrip",
      {field("security", &R::security), field("quantity_e8", &R::quantity_e8), field("opened", &R::opened),
       field("closed", &R::closed), field("opened_time", &R::opened_time), field("closed_time", &R::closed_time),
       field("open_transaction_id", &R::open_transaction_id), field("close_transaction_id", &R::close_transaction_id),
       field("entry_e6", &R::entry_e6), field("exit_e6", &R::exit_e6), field("multiplier", &R::multiplier),
       field("result", &R::result), field("commission", &R::commission)}};
  return s;
}

const RecordShape<prices::SecurityTrade>& RecordTraits<prices::SecurityTrade>::shape() {
  using T = prices::SecurityTrade;
  static const RecordShape<T> s{
      "SecurityTrade",
      {field("date", &T::date), field("action", &T::action), field("quantity_e8", &T::quantity_e8),
       field("price_e6", &T::price_e6)}};
  return s;
}

const RecordShape<invest::InvestFilter>& RecordTraits<invest::InvestFilter>::shape() {
  using F = invest::InvestFilter;
  static const RecordShape<F> s{
      "InvestFilter",
      {field("from", &F::from), field("to", &F::to), field("query", &F::query), field("status", &F::status)}};
  return s;
}

Result<invest::InvestFilter> arg_invest_filter(const Args& args) {
  ASSIGN_OR_RETURN(std::optional<invest::InvestFilter> filter, args.record<std::optional<invest::InvestFilter>>("filter"));
  return filter.value_or(invest::InvestFilter{});
}

const RecordShape<invest::InvestRegisterRow>& RecordTraits<invest::InvestRegisterRow>::shape() {
  using R = invest::InvestRegisterRow;
  static const RecordShape<R> s{
      "InvestRegisterRow",
      {field("transaction_id", &R::transaction_id), field("posting_id", &R::posting_id), field("date", &R::date),
       field("action", &R::action), field("security", &R::security), field("symbol", &R::symbol),
       field("quantity_e8", &R::quantity_e8), field("price_e6", &R::price_e6), field("cash", &R::cash),
       field("share_value", &R::share_value), field("cash_balance", &R::cash_balance), field("payee", &R::payee),
       field("memo", &R::memo), field("status", &R::status),
       // A string or a one-key object by the case: no field form, so written by hand.
       out<R>("other", [](const R& r) { return split_kind_json(r.other); }),
       field("shares_before", &R::shares_before), field("flagged", &R::flagged)}};
  return s;
}

const RecordShape<PageAnswer<invest::InvestRegisterPage>>&
RecordTraits<PageAnswer<invest::InvestRegisterPage>>::shape() {
  using A = PageAnswer<invest::InvestRegisterPage>;
  static const RecordShape<A> s{
      "InvestRegisterPage",
      {out<A>("total", [](const A& a) { return a.page.total; }), field("offset", &A::offset_sent),
       out<A>("rows", [](const A& a) -> const std::vector<invest::InvestRegisterRow>& { return a.page.rows; })}};
  return s;
}

}  // namespace tessary::payloads
