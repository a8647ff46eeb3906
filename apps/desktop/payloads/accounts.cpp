// Account-side records of payloads/accounts.h.
#include "apps/desktop/payloads/accounts.h"

namespace tessary::payloads {

const RecordShape<NewAccountInput>& RecordTraits<NewAccountInput>::shape() {
  using N = NewAccountInput;
  static const RecordShape<N> s{
      "NewAccountInput",
      {field("name", &N::name), field("kind", &N::kind), field("currency", &N::currency),
       field("opening_balance", &N::opening_balance), field("opening_date", &N::opening_date)}};
  return s;
}

const RecordShape<AccountUpdate>& RecordTraits<AccountUpdate>::shape() {
  using U = AccountUpdate;
  static const RecordShape<U> s{
      "AccountUpdate",
      {field("name", &U::name), field("description", &U::description), field("kind", &U::kind),
       field("currency", &U::currency), field("closed", &U::closed), field("separate", &U::separate),
       field("aliases", &U::aliases), field("credit_limit", &U::credit_limit)}};
  return s;
}

ledger::AccountChanges to_account_changes(const AccountUpdate& update) {
  ledger::AccountChanges changes;
  changes.name = update.name;
  changes.description = update.description;
  changes.kind = update.kind;
  changes.currency = update.currency;
  changes.closed = update.closed;
  changes.separate = update.separate;
  changes.aliases = update.aliases;
  changes.credit_limit = update.credit_limit;
  return changes;
}

Json account_list_json(const std::vector<ledger::AccountListEntry>& entries) {
  Json list = Json::array();
  for (const ledger::AccountListEntry& e : entries) {
    const ledger::AccountBalance& f = e.figures;
    const ledger::LedgerAccount& a = f.account;
    Json obj = Json::object();
    put(obj, "id", a.id);
    put(obj, "name", a.name);
    put(obj, "kind", a.kind);
    put(obj, "currency", a.currency);
    put(obj, "symbol", e.symbol);
    put(obj, "minor_units", e.minor_units);
    put(obj, "balance", f.balance);
    put(obj, "home_balance", f.home_balance);
    put(obj, "cleared_balance", f.cleared_balance);
    put(obj, "reconciled_through", f.reconciled_through);
    put(obj, "reconciled_balance", f.reconciled_balance);
    put(obj, "cash_balance", e.cash_balance);
    put(obj, "cash_cleared", e.cash_cleared);
    put(obj, "closed", a.closed);
    put(obj, "hidden", a.hidden);
    put(obj, "separate", a.separate);
    put(obj, "aliases", e.aliases);
    put(obj, "postings", e.postings);
    put(obj, "credit_limit", a.credit_limit);
    put(obj, "description", a.description);
    put(obj, "group", e.group);
    put(obj, "group_order", e.group_order);
    list.push_back(std::move(obj));
  }
  return list;
}

Json currencies_json(const std::vector<ledger::CurrencyRow>& rows) {
  Json list = Json::array();
  for (const ledger::CurrencyRow& row : rows) {
    Json obj = Json::object();
    put(obj, "code", row.code);
    put(obj, "name", row.name);
    put(obj, "minor_units", row.minor_units);
    list.push_back(std::move(obj));
  }
  return list;
}

Json opening_balance_json(const ledger::OpeningBalance& opening) {
  Json obj = Json::object();
  put(obj, "transaction_id", opening.transaction_id);
  put(obj, "amount", opening.amount);
  put(obj, "date", opening.date);
  put(obj, "reconciled", opening.reconciled);
  return obj;
}

}  // namespace tessary::payloads
