// The JSON form of the phone pack; see payloads/phone.h.
#include "apps/desktop/payloads/phone.h"

namespace tessary::payloads {

const RecordShape<mobile::PackAccountBadgeLogo>& RecordTraits<mobile::PackAccountBadgeLogo>::shape() {
  using R = mobile::PackAccountBadgeLogo;
  static const RecordShape<R> s{"PackAccountBadgeLogo", {field("mime", &R::mime), field("b64", &R::b64)}};
  return s;
}

const RecordShape<mobile::PackAccountBankVerdict>& RecordTraits<mobile::PackAccountBankVerdict>::shape() {
  using R = mobile::PackAccountBankVerdict;
  static const RecordShape<R> s{"PackAccountBankVerdict",
                                {field("measure", &R::measure), field("bank", &R::bank), field("ours", &R::ours),
                                 field("gap", &R::gap), field("agrees", &R::agrees)}};
  return s;
}

const RecordShape<mobile::PackAccount>& RecordTraits<mobile::PackAccount>::shape() {
  using R = mobile::PackAccount;
  static const RecordShape<R> s{
      "PackAccount",
      {field("id", &R::id), field("name", &R::name), field("kind", &R::kind), field("currency", &R::currency),
       field("symbol", &R::symbol), field("minor_units", &R::minor_units), field("balance", &R::balance),
       field("cleared_balance", &R::cleared_balance), field("home_balance", &R::home_balance),
       field("closed", &R::closed), field("hidden", &R::hidden), field("badge_color", &R::badge_color),
       field("badge_logo", &R::badge_logo), field("reconciled_through", &R::reconciled_through),
       field("bank_as_of", &R::bank_as_of), field("bank_balance", &R::bank_balance),
       field("bank_verdict", &R::bank_verdict), field("group", &R::group), field("cash_balance", &R::cash_balance)}};
  return s;
}

const RecordShape<mobile::CategoryPath>& RecordTraits<mobile::CategoryPath>::shape() {
  using R = mobile::CategoryPath;
  static const RecordShape<R> s{"CategoryPath",
                                {field("id", &R::id), field("path", &R::path), field("kind", &R::kind)}};
  return s;
}

const RecordShape<mobile::PackTransaction>& RecordTraits<mobile::PackTransaction>::shape() {
  using R = mobile::PackTransaction;
  static const RecordShape<R> s{
      "PackTransaction",
      {field("id", &R::id), field("account_id", &R::account_id), field("date", &R::date), field("payee", &R::payee),
       field("memo", &R::memo), field("amount", &R::amount), field("status", &R::status), field("other", &R::other)}};
  return s;
}

const RecordShape<mobile::PackBill>& RecordTraits<mobile::PackBill>::shape() {
  using R = mobile::PackBill;
  static const RecordShape<R> s{
      "PackBill",
      {field("name", &R::name), field("account_id", &R::account_id), field("account_name", &R::account_name),
       field("next_date", &R::next_date), field("amount", &R::amount), field("payee", &R::payee),
       field("remind_from", &R::remind_from)}};
  return s;
}

const RecordShape<mobile::PackPayeeIcon>& RecordTraits<mobile::PackPayeeIcon>::shape() {
  using R = mobile::PackPayeeIcon;
  static const RecordShape<R> s{"PackPayeeIcon",
                                {field("payee", &R::payee), field("mime", &R::mime), field("b64", &R::b64)}};
  return s;
}

const RecordShape<mobile::PackPayeeDefault>& RecordTraits<mobile::PackPayeeDefault>::shape() {
  using R = mobile::PackPayeeDefault;
  static const RecordShape<R> s{"PackPayeeDefault",
                                {field("payee", &R::payee), field("account_id", &R::account_id),
                                 field("category", &R::category), field("amount", &R::amount)}};
  return s;
}

const RecordShape<mobile::PackGroupTotal>& RecordTraits<mobile::PackGroupTotal>::shape() {
  using R = mobile::PackGroupTotal;
  static const RecordShape<R> s{
      "PackGroupTotal", {field("group", &R::group), field("total", &R::total), field("accounts", &R::accounts)}};
  return s;
}

const RecordShape<mobile::PackMonthly>& RecordTraits<mobile::PackMonthly>::shape() {
  using R = mobile::PackMonthly;
  static const RecordShape<R> s{"PackMonthly",
                                {field("month", &R::month), field("category", &R::category), field("kind", &R::kind),
                                 field("amount", &R::amount), field("entries", &R::entries)}};
  return s;
}

const RecordShape<mobile::PackBudgetLine>& RecordTraits<mobile::PackBudgetLine>::shape() {
  using R = mobile::PackBudgetLine;
  static const RecordShape<R> s{
      "PackBudgetLine",
      {field("name", &R::name), field("kind", &R::kind), field("depth", &R::depth), field("budget", &R::budget),
       field("carried", &R::carried), field("spent", &R::spent), field("pace", &R::pace), field("yearly", &R::yearly),
       field("ytd_spent", &R::ytd_spent), field("status", &R::status)}};
  return s;
}

const RecordShape<mobile::PackBudget>& RecordTraits<mobile::PackBudget>::shape() {
  using R = mobile::PackBudget;
  static const RecordShape<R> s{
      "PackBudget",
      {field("month", &R::month), field("day", &R::day), field("days_in_month", &R::days_in_month),
       field("budget", &R::budget), field("spent", &R::spent), field("unbudgeted", &R::unbudgeted),
       field("income_budget", &R::income_budget), field("income", &R::income), field("lines", &R::lines)}};
  return s;
}

const RecordShape<mobile::PackReportPart>& RecordTraits<mobile::PackReportPart>::shape() {
  using R = mobile::PackReportPart;
  static const RecordShape<R> s{"PackReportPart",
                                {field("name", &R::name), field("amount", &R::amount), field("entries", &R::entries)}};
  return s;
}

const RecordShape<mobile::PackReportRecent>& RecordTraits<mobile::PackReportRecent>::shape() {
  using R = mobile::PackReportRecent;
  static const RecordShape<R> s{
      "PackReportRecent",
      {field("date", &R::date), field("payee", &R::payee), field("account", &R::account), field("amount", &R::amount)}};
  return s;
}

const RecordShape<mobile::PackReportCategory>& RecordTraits<mobile::PackReportCategory>::shape() {
  using R = mobile::PackReportCategory;
  static const RecordShape<R> s{"PackReportCategory",
                                {field("name", &R::name), field("amount", &R::amount), field("entries", &R::entries),
                                 field("parts", &R::parts), field("recent", &R::recent)}};
  return s;
}

const RecordShape<mobile::PackReport>& RecordTraits<mobile::PackReport>::shape() {
  using R = mobile::PackReport;
  static const RecordShape<R> s{
      "PackReport",
      {field("period", &R::period), field("from", &R::from), field("to", &R::to), field("before_from", &R::before_from),
       field("before_to", &R::before_to), field("spent", &R::spent), field("earned", &R::earned),
       field("saved", &R::saved), field("spent_before", &R::spent_before), field("earned_before", &R::earned_before),
       field("spent_change_pct", &R::spent_change_pct), field("earned_change_pct", &R::earned_change_pct),
       field("spending", &R::spending), field("earning", &R::earning)}};
  return s;
}

const RecordShape<mobile::PackPortfolioAccount>& RecordTraits<mobile::PackPortfolioAccount>::shape() {
  using R = mobile::PackPortfolioAccount;
  static const RecordShape<R> s{
      "PackPortfolioAccount",
      {field("name", &R::name), field("quantity_e8", &R::quantity_e8), field("value", &R::value)}};
  return s;
}

const RecordShape<mobile::PackPortfolioHolding>& RecordTraits<mobile::PackPortfolioHolding>::shape() {
  using R = mobile::PackPortfolioHolding;
  static const RecordShape<R> s{
      "PackPortfolioHolding",
      {field("name", &R::name), field("symbol", &R::symbol), field("quantity_e8", &R::quantity_e8),
       field("price_e6", &R::price_e6), field("price_date", &R::price_date), field("currency", &R::currency),
       field("value", &R::value), field("cost", &R::cost), field("gain", &R::gain), field("weight", &R::weight),
       field("accounts", &R::accounts)}};
  return s;
}

const RecordShape<mobile::PackPortfolio>& RecordTraits<mobile::PackPortfolio>::shape() {
  using R = mobile::PackPortfolio;
  static const RecordShape<R> s{
      "PackPortfolio",
      {field("value", &R::value), field("cost", &R::cost), field("gain", &R::gain), field("holdings", &R::holdings)}};
  return s;
}

const RecordShape<mobile::PackRetirementResource>& RecordTraits<mobile::PackRetirementResource>::shape() {
  using R = mobile::PackRetirementResource;
  static const RecordShape<R> s{"PackRetirementResource", {field("label", &R::label), field("value", &R::value)}};
  return s;
}

const RecordShape<mobile::PackRetirementYear>& RecordTraits<mobile::PackRetirementYear>::shape() {
  using R = mobile::PackRetirementYear;
  static const RecordShape<R> s{
      "PackRetirementYear",
      {field("age", &R::age), field("months", &R::months), field("pensions", &R::pensions), field("draw", &R::draw),
       field("streams", &R::streams), field("spending", &R::spending), field("short", &R::short_),
       field("bridge", &R::bridge), field("estate_end", &R::estate_end)}};
  return s;
}

const RecordShape<mobile::PackRetirement>& RecordTraits<mobile::PackRetirement>::shape() {
  using R = mobile::PackRetirement;
  static const RecordShape<R> s{"PackRetirement",
                                {field("verdict", &R::verdict),
                                 field("verdict_ok", &R::verdict_ok),
                                 field("work_note", &R::work_note),
                                 field("resources_note", &R::resources_note),
                                 field("retired", &R::retired),
                                 field("plan_to_age", &R::plan_to_age),
                                 field("retire_age", &R::retire_age),
                                 field("monthly_if_today", &R::monthly_if_today),
                                 field("months_left_today", &R::months_left_today),
                                 field("lifetime_resources", &R::lifetime_resources),
                                 field("later_age", &R::later_age),
                                 field("first_age", &R::first_age),
                                 field("monthly_when_all_started", &R::monthly_when_all_started),
                                 field("monthly_at_retirement", &R::monthly_at_retirement),
                                 field("spend_monthly", &R::spend_monthly),
                                 field("spend_is_override", &R::spend_is_override),
                                 field("spend_months", &R::spend_months),
                                 field("cover_today_pct", &R::cover_today_pct),
                                 field("cover_later_pct", &R::cover_later_pct),
                                 field("estate_at_end", &R::estate_at_end),
                                 field("estate_runs_out_age", &R::estate_runs_out_age),
                                 field("bridge_note", &R::bridge_note),
                                 field("resources", &R::resources),
                                 field("years", &R::years)}};
  return s;
}

const RecordShape<mobile::PackHomeNetWorth>& RecordTraits<mobile::PackHomeNetWorth>::shape() {
  using R = mobile::PackHomeNetWorth;
  static const RecordShape<R> s{"PackHomeNetWorth", {field("date", &R::date), field("net", &R::net)}};
  return s;
}

const RecordShape<mobile::PackHomeAllocationClass>& RecordTraits<mobile::PackHomeAllocationClass>::shape() {
  using R = mobile::PackHomeAllocationClass;
  static const RecordShape<R> s{"PackHomeAllocationClass",
                                {field("class", &R::class_), field("value", &R::value), field("pct_bps", &R::pct_bps),
                                 field("target_bps", &R::target_bps)}};
  return s;
}

const RecordShape<mobile::PackHomeAllocation>& RecordTraits<mobile::PackHomeAllocation>::shape() {
  using R = mobile::PackHomeAllocation;
  static const RecordShape<R> s{
      "PackHomeAllocation",
      {field("total", &R::total), field("within_band", &R::within_band), field("classes", &R::classes)}};
  return s;
}

const RecordShape<mobile::PackHome>& RecordTraits<mobile::PackHome>::shape() {
  using R = mobile::PackHome;
  static const RecordShape<R> s{"PackHome",
                                {field("today", &R::today), field("earned", &R::earned), field("spent", &R::spent),
                                 field("earned_before", &R::earned_before), field("spent_before", &R::spent_before),
                                 field("daily", &R::daily), field("daily_before", &R::daily_before),
                                 field("net_worth", &R::net_worth), field("allocation", &R::allocation)}};
  return s;
}

namespace {

// A list field that is left out of the object when the list is empty.
template <typename R, typename T>
FieldShape<R> unless_empty(std::string name, std::vector<T> R::*member) {
  FieldShape<R> shape = field(std::move(name), member);
  shape.write = [key = shape.name, member](Json& obj, const R& record) {
    if (!(record.*member).empty()) put(obj, key, record.*member);
  };
  shape.emit = [key = shape.name, member](TextWriter& w, const R& record) {
    if ((record.*member).empty()) return;
    w.key(key);
    emit(w, record.*member);
  };
  return shape;
}

}  // namespace

const RecordShape<mobile::PhonePack>& RecordTraits<mobile::PhonePack>::shape() {
  using R = mobile::PhonePack;
  static const RecordShape<R> s{"PhonePack",
                                {field("version", &R::version),
                                 field("written_at", &R::written_at),
                                 field("computer", &R::computer),
                                 field("home_currency", &R::home_currency),
                                 field("home_symbol", &R::home_symbol),
                                 field("accounts", &R::accounts),
                                 field("categories", &R::categories),
                                 field("payees", &R::payees),
                                 field("transactions", &R::transactions),
                                 field("bills", &R::bills),
                                 field("phone_taken", &R::phone_taken),
                                 field("phone_waiting", &R::phone_waiting),
                                 unless_empty("payee_icons", &R::payee_icons),
                                 unless_empty("monthly", &R::monthly),
                                 field("groups", &R::groups),
                                 field("reports", &R::reports),
                                 field("payee_defaults", &R::payee_defaults),
                                 field("group_totals", &R::group_totals),
                                 field("net_worth", &R::net_worth),
                                 field("portfolio", &R::portfolio),
                                 field("retirement", &R::retirement),
                                 field("home", &R::home),
                                 field("budget", &R::budget)}};
  return s;
}

Result<std::string> encode_phone_pack(const mobile::PhonePack& pack) {
  return write(pack, BadUtf8::Replace);
}

}  // namespace tessary::payloads
