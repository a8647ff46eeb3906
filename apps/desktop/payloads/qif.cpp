// JSON forms of the QIF import records; see payloads/qif.h.
#include "apps/desktop/payloads/qif.h"

namespace tessary::payloads {

const RecordShape<qif::GroupChoice>& RecordTraits<qif::GroupChoice>::shape() {
  using qif::GroupChoice;
  static const RecordShape<GroupChoice> kShape{
      "GroupChoice", {field("accounts", &GroupChoice::accounts), field("currency", &GroupChoice::currency)}};
  return kShape;
}

const RecordShape<ImportRequest>& RecordTraits<ImportRequest>::shape() {
  static const RecordShape<ImportRequest> kShape{
      "ImportRequest",
      {field("paths", &ImportRequest::paths), field("skip_duplicates", &ImportRequest::skip_duplicates),
       field_or("default_account", &ImportRequest::default_account, std::optional<std::string>()),
       field_or("currencies", &ImportRequest::currencies, std::vector<qif::GroupChoice>())}};
  return kShape;
}

const RecordShape<qif::QifImportResult>& RecordTraits<qif::QifImportResult>::shape() {
  using R = qif::QifImportResult;
  static const RecordShape<R> kShape{
      "QifImportResult",
      {field("file", &R::file), field("already_imported", &R::already_imported),
       field("transactions_added", &R::transactions_added), field("transfers_merged", &R::transfers_merged),
       field("duplicates_skipped", &R::duplicates_skipped), field("queued_for_review", &R::queued_for_review),
       field("bank_file", &R::bank_file), field("accounts_created", &R::accounts_created),
       field("investment_skipped", &R::investment_skipped),
       field("investment_skipped_lines", &R::investment_skipped_lines),
       out<R>("added_by_account",
           [](const R& r) {
             // std::map keeps the names in byte order.
             Json pairs = Json::array();
             for (const auto& [name, count] : r.added_by_account) pairs.push_back(Json::array({name, count}));
             return pairs;
           }),
       field("warnings", &R::warnings), field("exchange_lines", &R::exchange_lines), field("error", &R::error)}};
  return kShape;
}

const RecordShape<qif::PlanAccount>& RecordTraits<qif::PlanAccount>::shape() {
  using R = qif::PlanAccount;
  static const RecordShape<R> kShape{"PlanAccount", {field("name", &R::name), field("currency", &R::currency)}};
  return kShape;
}

const RecordShape<qif::CurrencyGroup>& RecordTraits<qif::CurrencyGroup>::shape() {
  using R = qif::CurrencyGroup;
  static const RecordShape<R> kShape{
      "CurrencyGroup",
      {field("accounts", &R::accounts), field("suggested", &R::suggested), field("home", &R::home)}};
  return kShape;
}

const RecordShape<qif::CurrencyPlan>& RecordTraits<qif::CurrencyPlan>::shape() {
  using R = qif::CurrencyPlan;
  static const RecordShape<R> kShape{
      "CurrencyPlan",
      {field("home_currency", &R::home_currency), field("groups", &R::groups),
       field("needs_answer", &R::needs_answer)}};
  return kShape;
}

const RecordShape<QifPeek>& RecordTraits<QifPeek>::shape() {
  static const RecordShape<QifPeek> kShape{
      "QifPeek",
      {field("named", &QifPeek::named), field("transactions", &QifPeek::transactions),
       field("accounts", &QifPeek::accounts)}};
  return kShape;
}

}  // namespace tessary::payloads
