// Design notes.
//
// A run moves each link through these states:
//   waiting rows refreshed and matched ones accepted      (apply_plaid_sync, before any link)
//   accounts refreshed                                    (sync_plaid_link_accounts)
//   pages gathered in memory                              (gather_pages; a failure writes only the run record)
//   bank-held window asked                                (before the savepoint, so no write lock waits on it)
//   applied inside "connect_sync"                         (sync_plaid_transactions, ending with the cursor)
//   released, or rolled back with the counts put back     (apply_one_link)
//
// Invariants:
//   1. The stored cursor moves only together with the downloads it covers: both are written in
//      one savepoint, so a failed apply gets the same changes again next run.
//   2. Every download id that reaches the register or is judged too old is recorded in
//      imported_ids, so neither comes back when the history is fetched anew.
//   3. A figure is scaled by the minor units of the ledger account it feeds (1000 yen in a
//      dollar ledger stay 1000), not by the home currency's.
//   4. A failed apply leaves no trace: no row, id, status, bank-held item, cursor or count.
#include "core/connect/plaid_sync.h"

#include <cstdio>
#include <set>

#include "core/connect/accept.h"
#include "core/connect/bank.h"
#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/connect/invest_sync.h"
#include "core/connect/link_accounts.h"
#include "core/connect/link_state.h"
#include "core/connect/match_run.h"
#include "core/connect/queue.h"
#include "core/connect/refresh.h"
#include "core/connect/suggest.h"
#include "core/connect/sync_state.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/share_moves.h"
#include "core/ledger/transactions.h"

namespace tessary::connect {

namespace {

constexpr const char* kPlaid = "plaid";
// How far back the bank-held window reaches, and one day ahead for a bank in a later time zone.
constexpr int kBankHeldDaysBack = 21;
constexpr int kBankHeldDaysAhead = 1;
// A first sync leaves out what lies more than this before an account's last posting.
constexpr int kFirstSyncOverlapDays = 7;

std::string shifted(const Date& day, int days) {
  return ledger::format_date(Date{std::chrono::sys_days(day) + std::chrono::days(days)});
}

// Per apply: the ledger account of each service account and facts per ledger account.
class AccountCache {
 public:
  AccountCache(db::LedgerDb& db, std::uint32_t home_minor_units) : db_(db), home_(home_minor_units) {}

  Result<std::optional<std::string>> ledger_account(const std::string& service_account) {
    if (auto it = routes_.find(service_account); it != routes_.end()) return it->second;
    ASSIGN_OR_RETURN(std::optional<std::string> account, linked_account_for(db_, service_account));
    routes_.emplace(service_account, account);
    return account;
  }
  std::uint32_t minor_units(const std::string& account_id) {
    if (auto it = units_.find(account_id); it != units_.end()) return it->second;
    const std::uint32_t units = figure_minor_units(db_, account_id, std::nullopt, home_);
    units_.emplace(account_id, units);
    return units;
  }
  Result<std::optional<Date>> cut_off(const std::string& account_id) {
    if (auto it = cut_offs_.find(account_id); it != cut_offs_.end()) return it->second;
    ASSIGN_OR_RETURN(std::optional<Date> last, last_posting_date(db_, account_id));
    std::optional<Date> cut;
    if (last) cut = Date{std::chrono::sys_days(*last) - std::chrono::days(kFirstSyncOverlapDays)};
    cut_offs_.emplace(account_id, cut);
    return cut;
  }

 private:
  db::LedgerDb& db_;
  std::uint32_t home_;
  std::map<std::string, std::optional<std::string>> routes_;
  std::map<std::string, std::uint32_t> units_;
  std::map<std::string, std::optional<Date>> cut_offs_;
};

// A bank figure (money out positive) as a register amount in minor units.
std::int64_t register_amount(double figure, std::uint32_t units) {
  const std::int64_t raw = decimal_to_minor_units(figure, units);
  return raw == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -raw;
}

// The added transactions step A may match, for the apply's matching run.
Result<std::vector<RunRow>> rows_to_match(AccountCache& cache, const std::vector<plaid::PlaidTransaction>& added) {
  std::vector<RunRow> rows;
  for (const plaid::PlaidTransaction& t : added) {
    if (t.pending) continue;
    ASSIGN_OR_RETURN(std::optional<std::string> account, cache.ledger_account(t.account_id));
    if (!account) continue;
    Result<Date> date = ledger::parse_date(t.date);
    if (!date.ok()) continue;  // step A refuses it when it comes to it
    rows.push_back(RunRow{*account, *date, register_amount(t.amount, cache.minor_units(*account))});
  }
  return rows;
}

// Step A for one added transaction.
Result<void> apply_added(db::LedgerDb& db, AccountCache& cache, MatchRun& run, const plaid::PlaidTransaction& t,
                         bool first_sync, const std::vector<PayeeVocabularyEntry>& vocabulary,
                         const std::string& fetched_at, SyncItemResult& result, SyncTotals& totals) {
  ASSIGN_OR_RETURN(std::optional<std::string> account, cache.ledger_account(t.account_id));
  if (!account) {
    ++result.unmapped;
    return Ok();
  }
  const std::uint32_t units = cache.minor_units(*account);
  if (t.pending) {
    ++result.pending_at_bank;
    return upsert_bank_pending(db, *account, t.transaction_id, t.date, t.name, t.amount, units);
  }
  if (t.pending_transaction_id) TRY(delete_bank_pending(db, *t.pending_transaction_id));
  ASSIGN_OR_RETURN(const bool imported, is_imported(db, kPlaid, t.transaction_id));
  if (imported) {
    ++result.already;
    return Ok();
  }
  ASSIGN_OR_RETURN(const Date date, ledger::parse_date(t.date));
  const std::int64_t amount = register_amount(t.amount, units);
  if (first_sync) {
    ASSIGN_OR_RETURN(std::optional<Date> cut, cache.cut_off(*account));
    if (cut && date < *cut) {
      TRY(record_imported_id(db, kPlaid, t.transaction_id, std::nullopt));
      ++result.older;
      return Ok();
    }
  }
  ASSIGN_OR_RETURN(auto waiting, db.query_opt("SELECT 1 FROM pending_txns WHERE source = ?1 AND native_id = ?2",
                                              db::read_int0, kPlaid, t.transaction_id));
  if (waiting) return Ok();

  ASSIGN_OR_RETURN(Proposal proposal,
                   suggest_category(db, vocabulary, t.name, t.merchant_name, SuggestContext{*account, amount}));
  const std::string description(ledger::trim_text(t.name));
  ASSIGN_OR_RETURN(MatchResult match, match_in_run(db, run, *account, date, amount, description));
  ASSIGN_OR_RETURN(const bool booked,
                   book_onto_match(db, match, first_sync, t.transaction_id, *account, result, totals));
  if (booked) return note_booked_match(db, run, *account, *match.posting_id);
  TRY(ledger::check_posting_in_range(db, *account, amount, std::nullopt));
  ASSIGN_OR_RETURN(const std::string id, ledger::new_id());
  TRY(db.execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
                 "description, payee, category_id, memo, state, match_posting_id, match_note, fetched_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL, ?11, ?12, ?13, ?14)",
                 id, kPlaid, t.transaction_id, t.account_id, *account, t.date, amount, description, proposal.payee,
                 proposal.category_id, match.state, match.posting_id, match.note, fetched_at));
  if (match.posting_id) {
    claim_match(run, *match.posting_id);
  } else {
    TRY(note_queued_row(db, run, *account, amount));
    TRY(find_counterpart_in_run(db, run, id));
  }
  ++result.added;
  if (match.state == "unsure") {
    ++totals.unsure;
  } else {
    ++totals.new_rows;
  }
  return Ok();
}

// Step B for one modified transaction: only what the bank may correct changes.
Result<void> apply_modified(db::LedgerDb& db, AccountCache& cache, const plaid::PlaidTransaction& t) {
  ASSIGN_OR_RETURN(std::optional<std::string> account, cache.ledger_account(t.account_id));
  if (t.pending) {
    if (!account) return Ok();
    return upsert_bank_pending(db, *account, t.transaction_id, t.date, t.name, t.amount, cache.minor_units(*account));
  }
  if (t.pending_transaction_id) TRY(delete_bank_pending(db, *t.pending_transaction_id));
  ASSIGN_OR_RETURN(auto queued_account,
                   db.query_opt("SELECT account_id FROM pending_txns WHERE source = ?1 AND native_id = ?2",
                                db::read_text0, kPlaid, t.transaction_id));
  if (!queued_account) return Ok();
  ASSIGN_OR_RETURN(const Date date, ledger::parse_date(t.date));
  (void)date;  // read only to refuse a date that is no calendar day
  const std::int64_t amount = register_amount(t.amount, cache.minor_units(*queued_account));
  TRY(ledger::check_posting_in_range(db, *queued_account, amount, std::nullopt));
  TRY(db.execute("UPDATE pending_txns SET date = ?3, amount = ?4, description = ?5 WHERE source = ?1 AND native_id = ?2",
                 kPlaid, t.transaction_id, t.date, amount, std::string(ledger::trim_text(t.name))));
  return Ok();
}

// Step D: the bank's current held items replace those of the link's accounts.
Result<void> apply_bank_held(db::LedgerDb& db, AccountCache& cache, const std::vector<plaid::PlaidTransaction>& window,
                             std::string_view label, SyncItemResult& result) {
  std::vector<std::string> held;
  for (const plaid::PlaidTransaction& t : window) {
    if (!t.pending) continue;
    ASSIGN_OR_RETURN(std::optional<std::string> account, cache.ledger_account(t.account_id));
    if (!account) continue;
    TRY(upsert_bank_pending(db, *account, t.transaction_id, t.date, t.name, t.amount, cache.minor_units(*account)));
    held.push_back(t.transaction_id);
  }
  TRY(prune_bank_pending(db, label, held));
  result.pending_at_bank = held.size();
  return Ok();
}

// Every page of the link's changes since `cursor`.
plaid::PlaidResult<PlaidChanges> gather_pages(const plaid::PlaidClient& client, std::string_view token,
                                             std::optional<std::string> cursor) {
  PlaidChanges changes;
  while (true) {
    plaid::PlaidResult<plaid::PlaidSyncPage> page = plaid::sync_transactions_page(client, token, cursor);
    if (!page) return page.error();
    for (auto& t : page->added) changes.added.push_back(std::move(t));
    for (auto& t : page->modified) changes.modified.push_back(std::move(t));
    for (auto& id : page->removed) changes.removed.push_back(std::move(id));
    changes.next_cursor = page->next_cursor;
    cursor = page->next_cursor;
    if (!page->has_more) return changes;
  }
}

// Accepts every waiting "matched" row, of any source but the phone, whose entries are purchases
// of their own and are never taken as the entry they look like; a refused acceptance leaves its
// row.
Result<void> accept_matched_rows(db::LedgerDb& db, SyncTotals& totals) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT id FROM pending_txns WHERE state = 'matched' AND source <> 'phone'",
                                db::read_text0));
  for (const std::string& id : ids) {
    Result<PendingTxn> row = load_pending(db, id);
    Result<AcceptedDownload> accepted = accept_pending(db, id);
    if (!accepted.ok()) continue;  // the row stays "matched" for the user to look at
    ++totals.cleared;
    if (row.ok()) TRY(note_account_activity(db, row->account_id, 1));
  }
  return Ok();
}

// Item steps 4 to 6 for one link whose accounts are refreshed.
Result<void> sync_link_transactions(db::LedgerDb& db, const plaid::PlaidClient& client, const PlaidItem& item,
                                    std::uint32_t home_minor_units, const std::vector<PayeeVocabularyEntry>& vocabulary,
                                    SyncItemResult& result, SyncTotals& totals) {
  ASSIGN_OR_RETURN(std::optional<std::string> cursor, read_sync_cursor(db, item.label));
  const bool first_sync = !cursor.has_value();
  plaid::PlaidResult<PlaidChanges> changes = gather_pages(client, item.access_token, cursor);
  if (!changes) {
    note_plaid_failure(changes.error(), result);
    return record_sync_run(db, item.label, result.error);
  }
  // Asked before the savepoint opens, so that no write lock waits on the service.
  const Date today = ledger::today_local();
  plaid::PlaidResult<std::vector<plaid::PlaidTransaction>> window = plaid::get_transactions(
      client, item.access_token, shifted(today, -kBankHeldDaysBack), shifted(today, kBankHeldDaysAhead));
  std::optional<std::vector<plaid::PlaidTransaction>> bank_held;
  if (window) bank_held = std::move(*window);  // a failed window only leaves the held items as they were

  const SyncItemResult result_before = result;
  const SyncTotals totals_before = totals;
  ASSIGN_OR_RETURN(const bool outermost, db::open_savepoint(db, "connect_sync"));
  Result<void> applied = sync_plaid_transactions(db, *changes, bank_held, item.label, home_minor_units, first_sync,
                                                 vocabulary, result, totals);
  if (applied.ok()) return db::release_savepoint(db, "connect_sync", outermost);
  TRY(db::roll_back_savepoint(db, "connect_sync", outermost));
  result = result_before;
  totals = totals_before;
  result.error = applied.error().display();
  result.needs_relink = false;
  return record_sync_run(db, item.label, result.error);
}

}  // namespace

Result<bool> book_onto_match(db::LedgerDb& db, const MatchResult& match, bool first_sync, std::string_view native_id,
                             std::string_view account_id, SyncItemResult& result, SyncTotals& totals) {
  if (match.state != "matched" || !match.posting_id) return false;
  ASSIGN_OR_RETURN(auto posting, db.query_opt("SELECT transaction_id, status FROM postings WHERE id = ?1",
                                              [](const db::Statement& r) -> Result<std::pair<std::string, std::string>> {
                                                ASSIGN_OR_RETURN(std::string txn, r.text(0));
                                                ASSIGN_OR_RETURN(std::string status, r.text(1));
                                                return std::make_pair(std::move(txn), std::move(status));
                                              },
                                              *match.posting_id));
  if (first_sync && match.cleared) {
    TRY(record_imported_id(db, kPlaid, native_id,
                           posting ? std::optional<std::string>(posting->first) : std::nullopt));
    ++result.already;
    return true;
  }
  if (!posting) return false;
  if (posting->second.empty()) {
    TRY(ledger::set_posting_status(db, *match.posting_id, ledger::ClearedStatus::Cleared));
  }
  TRY(record_imported_id(db, kPlaid, native_id, posting->first));
  ++result.added;
  ++totals.cleared;
  TRY(note_account_activity(db, account_id, 1));
  return true;
}

std::string investments_refused_notice(std::string_view label, bool with_bank) {
  const char* after = with_bank ? "and its own accounts go on as before"
                                : "and from the next Update it downloads the bank accounts behind the same login instead";
  return std::string(label) +
         ": this link does not share brokerage accounts (Plaid: products not supported), so investments came off it " +
         after + ". A brokerage behind the same login is linked on its own with \"link a brokerage\"";
}

void note_plaid_failure(const plaid::PlaidError& error, SyncItemResult& result) {
  result.error = plaid::error_text(error);
  result.error_code = error.code.empty() ? std::nullopt : std::optional<std::string>(error.code);
  result.needs_relink = plaid::needs_relink(error);
}

Result<std::optional<Date>> last_posting_date(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(std::optional<std::string> last,
                   db.query_one("SELECT MAX(date) FROM postings WHERE account_id = ?1", db::read_opt_text0, account_id));
  if (!last) return std::optional<Date>();
  ASSIGN_OR_RETURN(Date date, ledger::parse_date(*last));
  return std::optional<Date>(date);
}

Result<void> sync_plaid_transactions(db::LedgerDb& db, const PlaidChanges& changes,
                                     const std::optional<std::vector<plaid::PlaidTransaction>>& bank_held,
                                     std::string_view label, std::uint32_t home_minor_units, bool first_sync,
                                     const std::vector<PayeeVocabularyEntry>& vocabulary, SyncItemResult& result,
                                     SyncTotals& totals) {
  AccountCache cache(db, home_minor_units);
  const std::string fetched_at = ledger::now_stamp();
  ASSIGN_OR_RETURN(const std::vector<RunRow> run_rows, rows_to_match(cache, changes.added));
  ASSIGN_OR_RETURN(MatchRun run, start_match_run(db, run_rows));
  for (const plaid::PlaidTransaction& t : changes.added) {
    TRY(apply_added(db, cache, run, t, first_sync, vocabulary, fetched_at, result, totals));
  }
  for (const plaid::PlaidTransaction& t : changes.modified) TRY(apply_modified(db, cache, t));
  for (const std::string& id : changes.removed) {
    TRY(db.execute("DELETE FROM pending_txns WHERE source = ?1 AND native_id = ?2", kPlaid, id));
    TRY(delete_bank_pending(db, id));
  }
  if (bank_held) TRY(apply_bank_held(db, cache, *bank_held, label, result));
  return write_sync_cursor(db, label, changes.next_cursor);
}

Result<PlaidSyncRun> apply_plaid_sync(db::LedgerDb& db, const plaid::PlaidClient& client,
                                      const std::vector<PlaidItem>& items,
                                      const std::map<std::string, std::string>& account_links) {
  ASSIGN_OR_RETURN(const std::string home, ledger::home_currency(db));
  ASSIGN_OR_RETURN(const std::uint32_t home_minor_units, ledger::currency_minor_units(db, home));
  TRY(ledger::prepare_amount_checks(db));
  ASSIGN_OR_RETURN(std::int64_t suggested, refresh_pending_suggestions(db));
  (void)suggested;
  ASSIGN_OR_RETURN(std::uint64_t realigned, refresh_after_sync(db));
  (void)realigned;
  ASSIGN_OR_RETURN(const std::vector<PayeeVocabularyEntry> vocabulary, load_payee_vocabulary(db));

  PlaidSyncRun run;
  TRY(accept_matched_rows(db, run.totals));

  for (const PlaidItem& item : items) {
    SyncItemResult result;
    result.label = item.label;
    plaid::PlaidResult<std::uint64_t> accounts =
        sync_plaid_link_accounts(db, client, item.label, item.access_token, account_links, home_minor_units);
    if (!accounts) {
      note_plaid_failure(accounts.error(), result);
      TRY(record_sync_run(db, item.label, result.error));
      run.items.push_back(std::move(result));
      continue;
    }
    ASSIGN_OR_RETURN(std::optional<std::string> products, link_products(db, item.label));
    const std::vector<std::string> pieces = split_products(products.value_or(""));
    const bool investments = std::find(pieces.begin(), pieces.end(), "investments") != pieces.end();
    const bool transactions = std::find(pieces.begin(), pieces.end(), "transactions") != pieces.end();
    if (investments) {
      TRY(sync_investments_and_holdings(db, client, item.label, item.access_token, home_minor_units, result,
                                        run.totals));
      if (result.error_code == "PRODUCTS_NOT_SUPPORTED") {
        // The institution will refuse the same at every download: the link stops asking, and
        // says so once, instead of failing at every Update.
        TRY(remove_link_product(db, item.label, "investments"));
        TRY(record_sync_run(db, item.label, std::nullopt));
        result.error.reset();
        result.error_code.reset();
        result.needs_relink = false;
        result.notice = investments_refused_notice(item.label, transactions);
      }
      if (!transactions || result.error) {
        run.items.push_back(std::move(result));
        continue;
      }
    }
    TRY(sync_link_transactions(db, client, item, home_minor_units, vocabulary, result, run.totals));
    run.items.push_back(std::move(result));
  }

  if (Result<std::pair<std::uint64_t, std::uint64_t>> tidied = ledger::repair_share_moves(db); !tidied.ok()) {
    std::fprintf(stderr, "share moves not tidied: %s\n", tidied.error().display().c_str());
  }
  return run;
}

}  // namespace tessary::connect
