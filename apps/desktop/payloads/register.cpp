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
       field_or("entered_currency", &P::entered_currency, std::optional<std::string>())}};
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

Json register_row_json(const ledger::RegisterRow& row) {
  Json obj = Json::object();
  put(obj, "transaction_id", row.transaction_id);
  put(obj, "posting_id", row.posting_id);
  put(obj, "date", row.date);
  put(obj, "num", row.num);
  put(obj, "payee", row.payee);
  put(obj, "memo", row.memo);
  put(obj, "amount", row.amount);
  put(obj, "balance", row.balance);
  put(obj, "status", row.status);
  put(obj, "other", split_kind_json(row.other));
  put(obj, "flagged", row.flagged);
  put(obj, "security", row.security);
  put(obj, "symbol", row.symbol);
  put(obj, "action", row.action);
  put(obj, "quantity_e8", row.quantity_e8);
  return obj;
}

Json register_rows_json(const std::vector<ledger::RegisterRow>& rows) {
  Json list = Json::array();
  for (const ledger::RegisterRow& row : rows) list.push_back(register_row_json(row));
  return list;
}

Json register_page_json(const ledger::RegisterPage& page, std::int64_t offset_sent) {
  Json obj = Json::object();
  put(obj, "total", page.total);
  put(obj, "offset", offset_sent);
  put(obj, "rows", register_rows_json(page.rows));
  return obj;
}

Json search_page_json(const ledger::SearchPage& page, std::int64_t offset_sent) {
  Json hits = Json::array();
  for (const ledger::SearchHit& hit : page.hits) {
    Json obj = Json::object();
    put(obj, "account_id", hit.account_id);
    put(obj, "account_name", hit.account_name);
    put(obj, "currency", hit.currency);
    put(obj, "minor_units", hit.minor_units);
    put(obj, "row", register_row_json(hit.row));
    put(obj, "action", hit.action);
    put(obj, "quantity_e8", hit.quantity_e8);
    hits.push_back(std::move(obj));
  }
  Json obj = Json::object();
  put(obj, "total", page.total);
  put(obj, "offset", offset_sent);
  put(obj, "hits", hits);
  return obj;
}

Json transaction_view_json(const ledger::TransactionDetail& view) {
  Json postings = Json::array();
  for (const ledger::PostingDetail& p : view.postings) {
    Json obj = Json::object();
    put(obj, "id", p.id);
    put(obj, "account_id", p.account_id);
    put(obj, "account_name", p.account_name);
    put(obj, "account_kind", p.account_kind);
    put(obj, "amount", p.amount);
    put(obj, "home_amount", p.home_amount);
    put(obj, "currency", p.currency);
    put(obj, "memo", p.memo);
    put(obj, "status", p.status);
    put(obj, "class", p.class_);
    put(obj, "security_id", p.security_id);
    put(obj, "security_name", p.security_name);
    put(obj, "quantity_e8", p.quantity_e8);
    put(obj, "price_e6", p.price_e6);
    put(obj, "seq", p.seq);
    put(obj, "entered_amount", p.entered_amount);
    put(obj, "entered_currency", p.entered_currency);
    postings.push_back(std::move(obj));
  }
  Json obj = Json::object();
  put(obj, "id", view.id);
  put(obj, "date", view.date);
  put(obj, "num", view.num);
  put(obj, "payee", view.payee);
  put(obj, "memo", view.memo);
  put(obj, "action", view.action);
  put(obj, "postings", postings);
  return obj;
}

Json reconciliation_json(const ledger::Reconciliation& record) {
  Json obj = Json::object();
  put(obj, "id", record.id);
  put(obj, "account_id", record.account_id);
  put(obj, "statement_date", record.statement_date);
  put(obj, "ending_balance", record.ending_balance);
  put(obj, "items", record.items);
  return obj;
}

}  // namespace tessary::payloads
