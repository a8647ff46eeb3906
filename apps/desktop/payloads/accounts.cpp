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

const RecordShape<ledger::AccountListEntry>& RecordTraits<ledger::AccountListEntry>::shape() {
  using E = ledger::AccountListEntry;
  // The entry's figures and account row are nested records; the list shows them flat.
  auto account = [](auto member) { return [member](const E& e) { return e.figures.account.*member; }; };
  auto figure = [](auto member) { return [member](const E& e) { return e.figures.*member; }; };
  using A = ledger::LedgerAccount;
  using B = ledger::AccountBalance;
  static const RecordShape<E> s{
      "AccountListEntry",
      {out<E>("id", account(&A::id)), out<E>("name", account(&A::name)), out<E>("kind", account(&A::kind)),
       out<E>("currency", account(&A::currency)), field("symbol", &E::symbol),
       field("minor_units", &E::minor_units), out<E>("balance", figure(&B::balance)),
       out<E>("home_balance", figure(&B::home_balance)), out<E>("cleared_balance", figure(&B::cleared_balance)),
       out<E>("reconciled_through", figure(&B::reconciled_through)),
       out<E>("reconciled_balance", figure(&B::reconciled_balance)), field("cash_balance", &E::cash_balance),
       field("cash_cleared", &E::cash_cleared), out<E>("closed", account(&A::closed)),
       out<E>("hidden", account(&A::hidden)), out<E>("separate", account(&A::separate)),
       field("aliases", &E::aliases), field("postings", &E::postings),
       out<E>("credit_limit", account(&A::credit_limit)), out<E>("description", account(&A::description)),
       field("group", &E::group), field("group_order", &E::group_order),
       out<E>("error", figure(&B::error))}};
  return s;
}

const RecordShape<ledger::CurrencyRow>& RecordTraits<ledger::CurrencyRow>::shape() {
  using C = ledger::CurrencyRow;
  static const RecordShape<C> s{
      "CurrencyRow", {field("code", &C::code), field("name", &C::name), field("minor_units", &C::minor_units)}};
  return s;
}

const RecordShape<ledger::OpeningBalance>& RecordTraits<ledger::OpeningBalance>::shape() {
  using O = ledger::OpeningBalance;
  static const RecordShape<O> s{
      "OpeningBalance",
      {field("transaction_id", &O::transaction_id), field("amount", &O::amount), field("date", &O::date),
       field("reconciled", &O::reconciled)}};
  return s;
}

}  // namespace tessary::payloads
