// Register-side records of payloads/register.h.
#include "apps/desktop/payloads/register.h"

namespace tessary::payloads {

// ---- argument records ----

const RecordShape<ledger::RegisterFilter>& RecordTraits<ledger::RegisterFilter>::shape() {
  using F = ledger::RegisterFilter;
  static const RecordShape<F> s{
      "RegisterFilter",
      {field("query", &F::query), field("from", &F::from), field("to", &F::to), field("sort", &F::sort),
       field("desc", &F::desc), field_or("status", &F::status, std::optional<std::string>())}};
  return s;
}

const RecordShape<PostingInput>& RecordTraits<PostingInput>::shape() {
  using P = PostingInput;
  static const RecordShape<P> s{
      "PostingInput",
      {field("account_id", &P::account_id), field("amount", &P::amount), field("memo", &P::memo),
       field("class", &P::class_),
       field_or("home_amount", &P::home_amount, std::optional<std::int64_t>()),
       field_or("entered_amount", &P::entered_amount, std::optional<std::int64_t>()),
       field_or("entered_currency", &P::entered_currency, std::optional<std::string>()),
       field_or("security_id", &P::security_id, std::optional<std::string>()),
       field_or("quantity_e8", &P::quantity_e8, std::optional<std::int64_t>()),
       field_or("price_e6", &P::price_e6, std::optional<std::int64_t>())}};
  return s;
}

const RecordShape<TransactionInput>& RecordTraits<TransactionInput>::shape() {
  using T = TransactionInput;
  static const RecordShape<T> s{
      "TransactionInput",
      {field("id", &T::id), field("date", &T::date), field("num", &T::num), field("payee", &T::payee),
       field("memo", &T::memo), field("postings", &T::postings),
       field_or("action", &T::action, std::optional<std::string>())}};
  return s;
}

ledger::TransactionRecord to_transaction_record(const TransactionInput& input, const Date& date) {
  ledger::TransactionRecord record;
  record.date = date;
  record.num = input.num;
  record.payee = input.payee;
  record.memo = input.memo;
  record.action = input.action;
  record.postings.reserve(input.postings.size());
  for (const PostingInput& p : input.postings) {
    ledger::PostingRecord posting;
    posting.account_id = p.account_id;
    posting.amount = p.amount;
    posting.home_amount = p.home_amount;
    posting.memo = p.memo;
    posting.class_ = p.class_;
    posting.entered_amount = p.entered_amount;
    posting.entered_currency = p.entered_currency;
    posting.security_id = p.security_id;
    posting.quantity_e8 = p.quantity_e8;
    posting.price_e6 = p.price_e6;
    record.postings.push_back(std::move(posting));
  }
  return record;
}

// ---- results ----

Json split_kind_json(const ledger::SplitKind& other) {
  using Tag = ledger::SplitKind::Tag;
  switch (other.tag) {
    case Tag::Category: return split_kind_category(other.name);
    case Tag::Transfer: return split_kind_transfer(other.name);
    case Tag::Split: return split_kind_split(other.count);
    case Tag::None: break;
  }
  return split_kind_none();
}

const RecordShape<ledger::RegisterRow>& RecordTraits<ledger::RegisterRow>::shape() {
  using R = ledger::RegisterRow;
  static const RecordShape<R> s{
      "RegisterRow",
      {field("transaction_id", &R::transaction_id), field("posting_id", &R::posting_id), field("date", &R::date),
       field("num", &R::num), field("payee", &R::payee), field("memo", &R::memo), field("amount", &R::amount),
       field("balance", &R::balance), field("status", &R::status),
       // A string or a one-key object by the case: no field form, so written by hand.
       out<R>("other", [](const R& r) { return split_kind_json(r.other); }), field("flagged", &R::flagged),
       field("security", &R::security), field("symbol", &R::symbol), field("action", &R::action),
       field("quantity_e8", &R::quantity_e8)}};
  return s;
}

namespace {

// {"total", "offset", <list_key>}: the two paged answers differ only in the name of their list.
template <typename Page, typename Item>
RecordShape<PageAnswer<Page>> page_answer_shape(std::string name, std::string list_key,
                                                std::vector<Item> Page::*list) {
  using A = PageAnswer<Page>;
  return RecordShape<A>{
      std::move(name),
      {out<A>("total", [](const A& a) { return a.page.total; }), field("offset", &A::offset_sent),
       out<A>(std::move(list_key), [list](const A& a) -> const std::vector<Item>& { return a.page.*list; })}};
}

}  // namespace

const RecordShape<PageAnswer<ledger::RegisterPage>>& RecordTraits<PageAnswer<ledger::RegisterPage>>::shape() {
  static const auto s = page_answer_shape("RegisterPage", "rows", &ledger::RegisterPage::rows);
  return s;
}

const RecordShape<PageAnswer<ledger::SearchPage>>& RecordTraits<PageAnswer<ledger::SearchPage>>::shape() {
  static const auto s = page_answer_shape("SearchPage", "hits", &ledger::SearchPage::hits);
  return s;
}

const RecordShape<ledger::SearchHit>& RecordTraits<ledger::SearchHit>::shape() {
  using H = ledger::SearchHit;
  static const RecordShape<H> s{
      "SearchHit",
      {field("account_id", &H::account_id), field("account_name", &H::account_name), field("currency", &H::currency),
       field("minor_units", &H::minor_units), field("row", &H::row), field("action", &H::action),
       field("quantity_e8", &H::quantity_e8)}};
  return s;
}

const RecordShape<ledger::TransactionDetail>& RecordTraits<ledger::TransactionDetail>::shape() {
  using T = ledger::TransactionDetail;
  static const RecordShape<T> s{
      "TransactionDetail",
      {field("id", &T::id), field("date", &T::date), field("num", &T::num), field("payee", &T::payee),
       field("memo", &T::memo), field("action", &T::action), field("postings", &T::postings)}};
  return s;
}

const RecordShape<ledger::PostingDetail>& RecordTraits<ledger::PostingDetail>::shape() {
  using P = ledger::PostingDetail;
  static const RecordShape<P> s{
      "PostingDetail",
      {field("id", &P::id), field("account_id", &P::account_id), field("account_name", &P::account_name),
       field("account_kind", &P::account_kind), field("amount", &P::amount), field("home_amount", &P::home_amount),
       field("currency", &P::currency), field("memo", &P::memo), field("status", &P::status),
       field("class", &P::class_), field("security_id", &P::security_id), field("security_name", &P::security_name),
       field("quantity_e8", &P::quantity_e8), field("price_e6", &P::price_e6), field("seq", &P::seq),
       field("entered_amount", &P::entered_amount), field("entered_currency", &P::entered_currency)}};
  return s;
}

const RecordShape<ledger::Reconciliation>& RecordTraits<ledger::Reconciliation>::shape() {
  using R = ledger::Reconciliation;
  static const RecordShape<R> s{
      "Reconciliation",
      {field("id", &R::id), field("account_id", &R::account_id), field("statement_date", &R::statement_date),
       field("ending_balance", &R::ending_balance), field("items", &R::items)}};
  return s;
}

}  // namespace tessary::payloads
