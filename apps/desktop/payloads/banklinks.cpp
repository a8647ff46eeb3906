#include "apps/desktop/payloads/banklinks.h"

namespace tessary::payloads {

const RecordShape<connect::SyncItemResult>& RecordTraits<connect::SyncItemResult>::shape() {
  using S = connect::SyncItemResult;
  static const RecordShape<S> s{
      "SyncItemResult",
      {field("label", &S::label), field("added", &S::added), field("already", &S::already),
       field("older", &S::older), field("unmapped", &S::unmapped), field("pending_at_bank", &S::pending_at_bank),
       field("error", &S::error), field("needs_relink", &S::needs_relink), field("error_code", &S::error_code),
       field("notice", &S::notice)}};
  return s;
}

const RecordShape<connect::SyncStateView>& RecordTraits<connect::SyncStateView>::shape() {
  using S = connect::SyncStateView;
  static const RecordShape<S> s{"SyncStateView",
                                {field("source", &S::source), field("item_label", &S::item_label),
                                 field("last_run", &S::last_run), field("last_error", &S::last_error),
                                 field("linked", &S::linked), field("products", &S::products)}};
  return s;
}

const RecordShape<connect::BankLinkView>& RecordTraits<connect::BankLinkView>::shape() {
  using B = connect::BankLinkView;
  static const RecordShape<B> s{
      "BankLinkView",
      {field("source", &B::source), field("item_label", &B::item_label),
       field("source_account_id", &B::source_account_id), field("name", &B::name), field("mask", &B::mask),
       field("subtype", &B::subtype), field("account_id", &B::account_id), field("enabled", &B::enabled),
       field("bank_type", &B::bank_type), field("bank_current", &B::bank_current),
       field("bank_available", &B::bank_available), field("bank_currency", &B::bank_currency),
       field("bank_as_of", &B::bank_as_of), field("register_on_as_of", &B::register_on_as_of)}};
  return s;
}

const RecordShape<connect::BankLeftovers>& RecordTraits<connect::BankLeftovers>::shape() {
  using L = connect::BankLeftovers;
  static const RecordShape<L> s{"BankLeftovers",
                                {field("statements", &L::statements), field("links", &L::links),
                                 field("link_accounts", &L::link_accounts), field("pending", &L::pending)}};
  return s;
}

const RecordShape<desktop::ConnectStatus>& RecordTraits<desktop::ConnectStatus>::shape() {
  using C = desktop::ConnectStatus;
  static const RecordShape<C> s{
      "ConnectStatus",
      {field("available", &C::available), field("client_id", &C::client_id), field("plaid_keys", &C::plaid_keys),
       field("simplefin", &C::simplefin), field("demo", &C::demo), field("own_store", &C::own_store),
       field("items", &C::items), field("links", &C::links), field("pending", &C::pending),
       field("links_elsewhere", &C::links_elsewhere), field("leftovers", &C::leftovers), field("ibkr", &C::ibkr),
       field("simplefin_unused", &C::simplefin_unused)}};
  return s;
}

const RecordShape<desktop::SyncSummary>& RecordTraits<desktop::SyncSummary>::shape() {
  using S = desktop::SyncSummary;
  static const RecordShape<S> s{"SyncSummary",
                                {field("items", &S::items), field("new", &S::new_rows),
                                 field("cleared", &S::cleared), field("unsure", &S::unsure)}};
  return s;
}

const RecordShape<connect::transfer::ConnectionSummary>& RecordTraits<connect::transfer::ConnectionSummary>::shape() {
  using C = connect::transfer::ConnectionSummary;
  static const RecordShape<C> s{"ConnectionSummary",
                                {field("links", &C::links), field("has_keys", &C::has_keys),
                                 field("has_ibkr", &C::has_ibkr), field("added", &C::added)}};
  return s;
}

Json write_sync_result(const connect::SyncItemResult& result) { return write_record(result); }

Result<std::string> write_sync_results(const connect::SyncItemResult& result) {
  return write(write_sync_result(result));
}

Result<std::string> write_connection_summary(const connect::transfer::ConnectionSummary& summary) {
  return write(summary);
}

Result<std::string> write_text_list(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& t : texts) list.push_back(t);
  return write(list);
}

}  // namespace tessary::payloads
