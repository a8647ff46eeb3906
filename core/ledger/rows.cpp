// Row readers: each reads its record's columns in field order of the query, one column once.
#include "core/ledger/rows.h"

namespace tessary::ledger {

Result<PostingDetail> read_posting_detail_row(const db::Statement& row) {
  PostingDetail p;
  ASSIGN_OR_RETURN(p.id, row.text(0));
  ASSIGN_OR_RETURN(p.account_id, row.text(1));
  ASSIGN_OR_RETURN(p.account_name, row.text(2));
  ASSIGN_OR_RETURN(const std::string kind, row.text(3));
  p.account_kind = kind_or_asset(kind);
  ASSIGN_OR_RETURN(p.amount, row.integer(4));
  ASSIGN_OR_RETURN(p.memo, row.opt_text(5));
  ASSIGN_OR_RETURN(const std::string status, row.text(6));
  p.status = status_from_text(status);
  ASSIGN_OR_RETURN(p.class_, row.opt_text(7));
  ASSIGN_OR_RETURN(p.security_id, row.opt_text(8));
  ASSIGN_OR_RETURN(p.security_name, row.opt_text(9));
  ASSIGN_OR_RETURN(p.quantity_e8, row.opt_integer(10));
  ASSIGN_OR_RETURN(p.price_e6, row.opt_integer(11));
  ASSIGN_OR_RETURN(p.home_amount, row.opt_integer(12));
  ASSIGN_OR_RETURN(p.currency, row.text(13));
  ASSIGN_OR_RETURN(p.seq, row.integer(14));
  ASSIGN_OR_RETURN(p.entered_amount, row.opt_integer(15));
  ASSIGN_OR_RETURN(p.entered_currency, row.opt_text(16));
  return p;
}

Result<SnapshotPosting> read_posting_snapshot_row(const db::Statement& row) {
  SnapshotPosting p;
  ASSIGN_OR_RETURN(p.account_id, row.text(0));
  ASSIGN_OR_RETURN(p.amount, row.integer(1));
  ASSIGN_OR_RETURN(p.home_amount, row.opt_integer(2));
  ASSIGN_OR_RETURN(p.rate_kind, row.opt_text(3));
  ASSIGN_OR_RETURN(p.memo, row.opt_text(4));
  ASSIGN_OR_RETURN(p.status, row.text(5));
  ASSIGN_OR_RETURN(p.class_, row.opt_text(6));
  ASSIGN_OR_RETURN(p.fingerprint, row.opt_text(7));
  ASSIGN_OR_RETURN(p.security_id, row.opt_text(8));
  ASSIGN_OR_RETURN(p.quantity_e8, row.opt_integer(9));
  ASSIGN_OR_RETURN(p.price_e6, row.opt_integer(10));
  ASSIGN_OR_RETURN(p.entered_amount, row.opt_integer(11));
  ASSIGN_OR_RETURN(p.entered_currency, row.opt_text(12));
  return p;
}

Result<OtherSideRow> next_posting_side(const db::Statement& row) {
  OtherSideRow r;
  ASSIGN_OR_RETURN(r.account_id, row.text(0));
  ASSIGN_OR_RETURN(r.account_name, row.text(1));
  ASSIGN_OR_RETURN(r.kind, row.text(2));
  ASSIGN_OR_RETURN(r.is_this_posting, row.flag(3));
  return r;
}

Result<ExchangePostingRow> read_exchange_row(const db::Statement& row) {
  ExchangePostingRow r;
  ASSIGN_OR_RETURN(r.id, row.text(0));
  ASSIGN_OR_RETURN(r.amount, row.integer(1));
  ASSIGN_OR_RETURN(r.home_amount, row.opt_integer(2));
  ASSIGN_OR_RETURN(r.rate_kind, row.opt_text(3));
  ASSIGN_OR_RETURN(r.currency, row.text(4));
  ASSIGN_OR_RETURN(r.kind, row.text(5));
  ASSIGN_OR_RETURN(r.name, row.text(6));
  return r;
}

Result<MatchCandidate> read_match_row(const db::Statement& row) {
  MatchCandidate r;
  ASSIGN_OR_RETURN(r.posting_id, row.text(0));
  ASSIGN_OR_RETURN(r.date, row.text(1));
  ASSIGN_OR_RETURN(r.payee, row.opt_text(2));
  ASSIGN_OR_RETURN(r.status, row.text(3));
  ASSIGN_OR_RETURN(r.transaction_id, row.text(4));
  ASSIGN_OR_RETURN(r.is_transfer, row.flag(5));
  return r;
}

Result<std::pair<std::string, std::string>> read_id_pair_row(const db::Statement& row) {
  ASSIGN_OR_RETURN(std::string first, row.text(0));
  ASSIGN_OR_RETURN(std::string second, row.text(1));
  return std::pair<std::string, std::string>(std::move(first), std::move(second));
}

Result<PayeeHistoryRow> read_payee_entry_row(const db::Statement& row) {
  PayeeHistoryRow r;
  ASSIGN_OR_RETURN(r.id, row.text(0));
  ASSIGN_OR_RETURN(r.date, row.text(1));
  ASSIGN_OR_RETURN(r.memo, row.opt_text(2));
  return r;
}

Result<DefaultSplitRow> read_payee_leg_row(const db::Statement& row) {
  DefaultSplitRow r;
  ASSIGN_OR_RETURN(r.account_id, row.text(0));
  ASSIGN_OR_RETURN(r.kind, row.text(1));
  ASSIGN_OR_RETURN(r.name, row.text(2));
  ASSIGN_OR_RETURN(r.amount, row.integer(3));
  ASSIGN_OR_RETURN(r.memo, row.opt_text(4));
  return r;
}

Result<PayeeIcon> read_payee_icon_row(const db::Statement& row) {
  PayeeIcon r;
  ASSIGN_OR_RETURN(r.payee_id, row.text(0));
  ASSIGN_OR_RETURN(r.payee, row.text(1));
  ASSIGN_OR_RETURN(r.name, row.opt_text(2));
  ASSIGN_OR_RETURN(r.logo_b64, row.opt_text(3));
  ASSIGN_OR_RETURN(r.mime, row.opt_text(4));
  ASSIGN_OR_RETURN(r.color, row.opt_text(5));
  return r;
}

Result<Security> read_security_row(const db::Statement& row) {
  Security r;
  ASSIGN_OR_RETURN(r.id, row.text(0));
  ASSIGN_OR_RETURN(r.name, row.text(1));
  ASSIGN_OR_RETURN(r.symbol, row.opt_text(2));
  ASSIGN_OR_RETURN(r.kind, row.opt_text(3));
  ASSIGN_OR_RETURN(r.currency, row.opt_text(4));
  ASSIGN_OR_RETURN(r.price_symbol, row.opt_text(5));
  return r;
}

Result<DatedValue> read_dated_value_row(const db::Statement& row) {
  DatedValue r;
  ASSIGN_OR_RETURN(r.date, row.text(0));
  ASSIGN_OR_RETURN(r.value, row.integer(1));
  return r;
}

Result<AccountCount> read_account_count_row(const db::Statement& row) {
  AccountCount r;
  ASSIGN_OR_RETURN(r.account_id, row.text(0));
  ASSIGN_OR_RETURN(r.count, row.integer(1));
  return r;
}

Result<HoldingPostingRow> read_holding_posting_row(const db::Statement& row) {
  HoldingPostingRow r;
  ASSIGN_OR_RETURN(r.account_id, row.text(0));
  ASSIGN_OR_RETURN(r.date, row.text(1));
  ASSIGN_OR_RETURN(r.amount, row.integer(2));
  ASSIGN_OR_RETURN(r.security_id, row.opt_text(3));
  ASSIGN_OR_RETURN(r.quantity_e8, row.opt_integer(4));
  ASSIGN_OR_RETURN(r.price_e6, row.opt_integer(5));
  ASSIGN_OR_RETURN(r.is_split, row.opt_flag(6));
  return r;
}

Result<SeriesPostingRow> read_series_posting_row(const db::Statement& row) {
  SeriesPostingRow r;
  ASSIGN_OR_RETURN(r.date, row.text(0));
  ASSIGN_OR_RETURN(r.account_id, row.text(1));
  ASSIGN_OR_RETURN(r.amount, row.integer(2));
  ASSIGN_OR_RETURN(r.home_value, row.integer(3));
  return r;
}

Result<SeriesTransactionRow> read_series_transaction_row(const db::Statement& row) {
  SeriesTransactionRow r;
  ASSIGN_OR_RETURN(r.date, row.text(0));
  ASSIGN_OR_RETURN(r.action, row.opt_text(1));
  ASSIGN_OR_RETURN(r.transaction_id, row.text(2));
  for (int i = 0; i < 4; ++i) {
    ASSIGN_OR_RETURN(r.totals[static_cast<std::size_t>(i)], row.integer(3 + i));
  }
  return r;
}

Result<KeyPairValue> read_key_pair_row(const db::Statement& row) {
  KeyPairValue r;
  ASSIGN_OR_RETURN(r.first, row.text(0));
  ASSIGN_OR_RETURN(r.second, row.text(1));
  ASSIGN_OR_RETURN(r.value, row.integer(2));
  return r;
}

}  // namespace tessary::ledger

namespace tessary::rates {

Result<RevaluePostingRow> read_revalue_row(const db::Statement& row) {
  RevaluePostingRow r;
  ASSIGN_OR_RETURN(r.id, row.text(0));
  ASSIGN_OR_RETURN(r.amount, row.integer(1));
  ASSIGN_OR_RETURN(r.home_amount, row.opt_integer(2));
  ASSIGN_OR_RETURN(r.rate_kind, row.opt_text(3));
  ASSIGN_OR_RETURN(r.date, row.text(4));
  ASSIGN_OR_RETURN(r.currency, row.text(5));
  ASSIGN_OR_RETURN(r.kind, row.text(6));
  ASSIGN_OR_RETURN(r.name, row.text(7));
  ASSIGN_OR_RETURN(r.entered_amount, row.opt_integer(8));
  ASSIGN_OR_RETURN(r.entered_currency, row.opt_text(9));
  return r;
}

}  // namespace tessary::rates

namespace tessary::foreign_split {

Result<SplitPostingRow> read_split_row(const db::Statement& row) {
  SplitPostingRow r;
  ASSIGN_OR_RETURN(r.id, row.text(0));
  ASSIGN_OR_RETURN(r.amount, row.integer(1));
  ASSIGN_OR_RETURN(r.currency, row.text(2));
  ASSIGN_OR_RETURN(r.kind, row.text(3));
  ASSIGN_OR_RETURN(r.entered_amount, row.opt_integer(4));
  ASSIGN_OR_RETURN(r.entered_currency, row.opt_text(5));
  return r;
}

}  // namespace tessary::foreign_split
