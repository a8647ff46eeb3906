// Accepting a queued download; see connect/accept.h.
//
// Design notes.
//  1. Everything an acceptance writes happens inside one savepoint per row, so a row is either
//     wholly accepted (entry written, item recorded, row gone, pointers unhooked) or untouched.
//  2. Before writing, the acceptance notes what it is about to change beyond the entry itself:
//     the rows' flags, the rows that point at them, and any `imported_ids` record already there.
//     Undo needs all three to leave the queue as the user last saw it.
//  3. Fall-throughs are not failures: a pairing whose other side has gone or changed shape is
//     entered as a new entry instead.
#include "core/connect/accept.h"

#include "core/connect/fills.h"
#include "core/invest/entry.h"
#include "core/invest/securities.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"
#include "core/rates/exchange.h"

namespace tessary::connect {
namespace {

bool has_text(const std::optional<std::string>& s) {
  return s && !ledger::trim_text(*s).empty();
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> trimmed_description(const PendingTxn& row) {
  std::string_view d = ledger::trim_text(row.description);
  if (d.empty()) return std::nullopt;
  return std::string(d);
}

ledger::PostingRecord posting(std::string account_id, std::int64_t amount, ledger::ClearedStatus status) {
  ledger::PostingRecord p;
  p.account_id = std::move(account_id);
  p.amount = amount;
  p.status = status;
  return p;
}

// ---- outcome 1 ----

Result<void> accept_matched(db::LedgerDb& db, const PendingTxn& row, AcceptedDownload& out) {
  struct Matched {
    std::string transaction_id;
    std::string status;
  };
  ASSIGN_OR_RETURN(std::optional<Matched> matched,
                   db.query_opt("SELECT transaction_id, status FROM postings WHERE id = ?1",
                                [](const db::Statement& r) -> Result<Matched> {
                                  Matched m;
                                  ASSIGN_OR_RETURN(m.transaction_id, r.text(0));
                                  ASSIGN_OR_RETURN(m.status, r.text(1));
                                  return m;
                                },
                                *row.match_posting_id));
  if (!matched) return CoreError::not_found("the matched entry is gone; refresh and try again");
  if (matched->status.empty()) {
    TRY(ledger::set_posting_status(db, *row.match_posting_id, ledger::ClearedStatus::Cleared));
  }
  out.prior_status = matched->status;
  out.transaction_id = matched->transaction_id;
  return Ok();
}

// ---- outcome 3 ----

// False when the pairing does not hold (the caller enters the row as new).
Result<bool> join_with_queued_row(db::LedgerDb& db, const PendingTxn& row, const Date& date,
                                  AcceptedDownload& out) {
  if (!row.counterpart_pending_id) return false;
  auto loaded = load_pending(db, *row.counterpart_pending_id);
  if (!loaded) return false;  // the other row has gone: entered as a new entry instead
  PendingTxn other = std::move(*loaded);
  if (row.amount + other.amount != 0 || other.state == "skipped") return false;

  ledger::TransactionRecord t;
  t.date = date;
  if (row.payee) {
    if (has_text(row.payee)) t.payee = row.payee;
  } else if (has_text(other.payee)) {
    t.payee = other.payee;
  }
  t.memo = trimmed_description(row);
  t.source = row.source;
  t.external_id = row.native_id;
  t.postings = {posting(row.account_id, row.amount, ledger::ClearedStatus::Cleared),
                posting(other.account_id, other.amount, ledger::ClearedStatus::Cleared)};

  ASSIGN_OR_RETURN(std::optional<PendingFlags> flags, read_pending_flags(db, other.id));
  out.counterpart_flags = flags.value_or(PendingFlags{});
  ASSIGN_OR_RETURN(out.counterpart_imported_before, read_imported(db, other.source, other.native_id));
  ASSIGN_OR_RETURN(std::vector<CounterpartLink> links, links_to(db, other.id));
  for (CounterpartLink& l : links) {
    if (l.row_id != row.id) out.links.push_back(std::move(l));
  }

  ASSIGN_OR_RETURN(out.transaction_id, ledger::insert_transaction(db, t));
  TRY(rates::revalue_one(db, out.transaction_id));
  TRY(record_imported_id(db, other.source, other.native_id, out.transaction_id));
  TRY(db.execute("DELETE FROM pending_txns WHERE id = ?1", other.id));
  out.created = true;
  out.counterpart = std::move(other);
  return true;
}

// ---- outcome 2 ----

// False when the pairing does not hold as a join with a register entry.
Result<bool> join_with_entry(db::LedgerDb& db, const PendingTxn& row, AcceptedDownload& out) {
  ASSIGN_OR_RETURN(std::optional<std::string> txn,
                   db.query_opt("SELECT transaction_id FROM postings WHERE id = ?1", db::read_text0,
                                *row.counterpart_posting_id));
  if (!txn) return false;
  ASSIGN_OR_RETURN(std::int64_t count,
                   db.query_one("SELECT COUNT(*) FROM postings WHERE transaction_id = ?1", db::read_int0, *txn));
  struct Leg {
    PostingBefore before;
    std::int64_t amount = 0;
  };
  ASSIGN_OR_RETURN(std::optional<Leg> leg,
                   db.query_opt("SELECT po.id, po.account_id, po.status, po.amount, po.entered_amount, "
                                "po.entered_currency FROM postings po JOIN accounts a ON a.id = po.account_id "
                                "WHERE po.transaction_id = ?1 AND po.id <> ?2 AND a.kind IN ('income', 'expense') "
                                "ORDER BY po.seq LIMIT 1",
                                [](const db::Statement& r) -> Result<Leg> {
                                  Leg l;
                                  ASSIGN_OR_RETURN(l.before.posting_id, r.text(0));
                                  ASSIGN_OR_RETURN(l.before.account_id, r.text(1));
                                  ASSIGN_OR_RETURN(l.before.status, r.text(2));
                                  ASSIGN_OR_RETURN(l.amount, r.integer(3));
                                  ASSIGN_OR_RETURN(l.before.entered_amount, r.opt_integer(4));
                                  ASSIGN_OR_RETURN(l.before.entered_currency, r.opt_text(5));
                                  return l;
                                },
                                *txn, *row.counterpart_posting_id));
  if (!leg || count != 2 || leg->amount != row.amount) return false;

  TRY(ledger::check_posting_in_range(db, row.account_id, leg->amount, std::nullopt));
  TRY(db.execute("UPDATE postings SET account_id = ?2, status = 'c', entered_amount = NULL, "
                 "entered_currency = NULL WHERE id = ?1",
                 leg->before.posting_id, row.account_id));
  TRY(ledger::check_balances_in_range(db, {row.account_id}));
  TRY(db.execute("UPDATE transactions SET modified_at = ?2 WHERE id = ?1", *txn, ledger::now_stamp()));
  out.posting_before = std::move(leg->before);
  out.transaction_id = *txn;
  return true;
}

// ---- outcome 4 ----

Result<void> accept_investment(db::LedgerDb& db, const PendingTxn& row, const Date& date, AcceptedDownload& out) {
  const std::string action = row.action.value_or(std::string(kDefaultInvestAction));
  if (row.security) {
    TRY(invest::ensure_security(db, *row.security, row.symbol, std::nullopt));
  }
  if (action == "FutFill") {
    ASSIGN_OR_RETURN(FillOutcome fill, accept_futures_fill(db, row, date));
    out.transaction_id = std::move(fill.transaction_id);
    out.created = !fill.merged;
    out.futures = fill.merged;
    return Ok();
  }
  static constexpr std::string_view kSigned[] = {"Div", "IntInc", "CGLong", "CGShort", "MiscInc"};
  bool keeps_sign = false;
  for (std::string_view a : kSigned) keeps_sign = keeps_sign || a == action;

  invest::InvestInput in;
  in.account_id = row.account_id;
  in.date = date;
  in.action = action;
  in.security = row.security;
  in.quantity_e8 = row.quantity_e8;
  in.price_e6 = row.price_e6;
  in.amount = keeps_sign ? row.amount : (row.amount < 0 ? -row.amount : row.amount);
  in.commission = row.fees.value_or(0);
  if (row.category_id) {
    auto path = account_path(db, *row.category_id);
    if (path && *path) in.category = **path;  // a path that cannot be read books no category
  }
  if (has_text(row.payee)) in.payee = row.payee;
  in.memo = row.memo ? row.memo : trimmed_description(row);
  ASSIGN_OR_RETURN(out.transaction_id, invest::save_invest_transaction(db, in));
  TRY(mark_as_download(db, out.transaction_id, row));
  out.created = true;
  return Ok();
}

// ---- the ending ----

Result<void> finish(db::LedgerDb& db, const PendingTxn& row, std::string_view id, const AcceptedDownload& out) {
  TRY(record_imported_id(db, row.source, row.native_id, out.transaction_id));
  TRY(db.execute("DELETE FROM pending_txns WHERE id = ?1", id));
  TRY(clear_counterpart_refs(db, id));
  return Ok();
}

}  // namespace

Result<void> mark_as_download(db::LedgerDb& db, const std::string& transaction_id, const PendingTxn& row) {
  TRY(db.execute("UPDATE transactions SET source = ?2, external_id = COALESCE(external_id, ?3) WHERE id = ?1",
                 transaction_id, row.source, row.native_id));
  ASSIGN_OR_RETURN(std::vector<std::string> postings,
                   db.query_all("SELECT id FROM postings WHERE transaction_id = ?1 AND account_id = ?2 ORDER BY seq",
                                db::read_text0, transaction_id, row.account_id));
  for (const std::string& p : postings) TRY(ledger::set_posting_status(db, p, ledger::ClearedStatus::Cleared));
  return Ok();
}

Result<std::string> enter_new_download(db::LedgerDb& db, const PendingTxn& row, const Date& date) {
  ledger::TransactionRecord t;
  t.date = date;
  if (has_text(row.payee)) t.payee = row.payee;
  if (row.memo) {
    t.memo = row.memo;
  } else if (auto d = trimmed_description(row); d && !(t.payee && equal_folded(*d, *t.payee))) {
    t.memo = d;
  }
  std::string category;
  if (row.category_id) {
    category = *row.category_id;
  } else {
    ASSIGN_OR_RETURN(category, ledger::ensure_category_path(
                                   db, kUncategorized,
                                   row.amount < 0 ? ledger::AccountKind::Expense : ledger::AccountKind::Income));
  }
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, row.account_id));
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  t.source = row.source;
  t.external_id = row.native_id;
  t.postings.push_back(posting(row.account_id, row.amount,
                               row.source == "phone" ? ledger::ClearedStatus::None : ledger::ClearedStatus::Cleared));
  ledger::PostingRecord other = posting(category, -row.amount, ledger::ClearedStatus::None);
  if (account.currency != home) {
    other.entered_amount = -row.amount;
    other.entered_currency = account.currency;
  }
  t.postings.push_back(std::move(other));
  ASSIGN_OR_RETURN(std::string id, ledger::insert_transaction(db, t));
  TRY(rates::revalue_one(db, id));
  return id;
}

Result<AcceptedDownload> accept_download(db::LedgerDb& db, const PendingTxn& row, const Date& date,
                                         std::string_view id) {
  AcceptedDownload out;
  out.pending = row;
  ASSIGN_OR_RETURN(std::optional<PendingFlags> flags, read_pending_flags(db, id));
  out.pending_flags = flags.value_or(PendingFlags{});
  ASSIGN_OR_RETURN(out.imported_before, read_imported(db, row.source, row.native_id));
  ASSIGN_OR_RETURN(out.links, links_to(db, id));

  auto done = [&]() -> Result<AcceptedDownload> {
    TRY(finish(db, row, id, out));
    return std::move(out);
  };

  if (row.match_posting_id && (row.state == "unsure" || row.state == "matched")) {
    TRY(accept_matched(db, row, out));
    return done();
  }
  bool paired = row.kind == "cash" && (row.counterpart_posting_id || row.counterpart_pending_id);
  if (paired && row.category_id) {
    paired = row.counterpart_account_id && *row.counterpart_account_id == *row.category_id;
  }
  if (paired) {
    if (row.counterpart_posting_id) {
      ASSIGN_OR_RETURN(bool joined, join_with_entry(db, row, out));
      if (joined) return done();
    }
    ASSIGN_OR_RETURN(bool joined, join_with_queued_row(db, row, date, out));
    if (joined) return done();
    ASSIGN_OR_RETURN(out.transaction_id, enter_new_download(db, row, date));
    out.created = true;
    return done();
  }
  if (row.kind == "invest") {
    TRY(accept_investment(db, row, date, out));
    return done();
  }
  if (row.counterpart_pending_id) TRY(decline_counterpart(db, id, row.account_id));
  ASSIGN_OR_RETURN(out.transaction_id, enter_new_download(db, row, date));
  out.created = true;
  return done();
}

Result<AcceptedDownload> accept_pending(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(PendingTxn row, load_pending(db, id));
  ASSIGN_OR_RETURN(Date date, ledger::parse_date(row.date));
  TRY(ledger::prepare_amount_checks(db));
  ASSIGN_OR_RETURN(const bool outermost, db::open_savepoint(db, "connect_accept"));
  auto accepted = accept_download(db, row, date, id);
  if (!accepted) {
    TRY(db::roll_back_savepoint(db, "connect_accept", outermost));
    return accepted;
  }
  TRY(db::release_savepoint(db, "connect_accept", outermost));
  return accepted;
}

}  // namespace tessary::connect
