// Transactions and postings: the zero-sum rule, insert, update, payee, load, delete, edits.
//
// Invariants kept here:
//  1. A saved transaction has two or more postings that sum to zero, each counted by its home
//     amount where its account is not in the home currency.
//  2. A posting's date is its transaction's date text; seq runs from 0 in list order.
//  3. Writes of more than one row (insert, update, delete, set_flagged) run inside a savepoint,
//     so that a failure leaves the ledger as it was.
#include "core/ledger/transactions.h"

#include <cassert>
#include <map>

#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/postings.h"
#include "core/rates/exchange.h"

namespace tessary::ledger {

namespace {

Result<std::string> home_currency_of(db::LedgerDb& db) { return home_currency(db); }

bool is_balance_sheet(AccountKind k) { return !is_category(k) && k != AccountKind::Equity; }

// Each new posting's partner among the old ones: the old posting of its account at the same rank
// among that account's postings; none for a posting beyond them.
std::vector<std::optional<std::size_t>> partners_of(const std::vector<PostingDetail>& old,
                                                    const std::vector<PostingData>& fresh) {
  std::vector<std::optional<std::size_t>> partner(fresh.size());
  std::vector<bool> taken(old.size(), false);
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    for (std::size_t k = 0; k < old.size(); ++k) {
      if (taken[k] || old[k].account_id != fresh[i].account_id) continue;
      taken[k] = true;
      partner[i] = k;
      break;
    }
  }
  return partner;
}

Result<std::optional<std::string>> resolve_payee(db::LedgerDb& db,
                                                 const std::optional<std::string>& payee) {
  const std::optional<std::string> name = trimmed_or_none(payee);
  if (!name) return std::optional<std::string>();
  ASSIGN_OR_RETURN(std::string id, payee_id_for_name(db, *name));
  return std::optional<std::string>(std::move(id));
}

Result<void> write_postings(db::LedgerDb& db, const std::string& txn_id, const std::string& date,
                            const std::vector<PostingData>& postings,
                            const std::vector<HomeValue>& homes,
                            std::vector<std::string>* new_ids) {
  for (std::size_t i = 0; i < postings.size(); ++i) {
    ASSIGN_OR_RETURN(std::string pid,
                     insert_postings(db, txn_id, static_cast<std::int64_t>(i), date, postings[i],
                                     homes[i].home_amount, homes[i].rate_kind));
    if (new_ids) new_ids->push_back(std::move(pid));
  }
  return Ok();
}

}  // namespace

Result<std::vector<HomeValue>> check_postings(db::LedgerDb& db,
                                              const std::vector<PostingData>& postings) {
  if (postings.size() < 2) return CoreError::invalid("a transaction needs at least two postings");
  ASSIGN_OR_RETURN(std::string home, home_currency_of(db));
  return check_postings_with(
      home, [&](const std::string& account_id) { return account_currency(db, account_id); }, postings);
}

Result<std::vector<HomeValue>> check_postings_with(
    const std::string& home, const std::function<Result<std::string>(const std::string&)>& currency_of,
    const std::vector<PostingData>& postings) {
  if (postings.size() < 2) return CoreError::invalid("a transaction needs at least two postings");
  std::vector<HomeValue> homes;
  homes.reserve(postings.size());
  std::int64_t sum = 0;
  for (const PostingData& p : postings) {
    ASSIGN_OR_RETURN(std::string currency, currency_of(p.account_id));
    HomeValue hv;
    std::int64_t counted = p.amount;
    if (currency != home) {
      counted = p.home_amount.value_or(p.amount);
      hv.home_amount = counted;
      hv.rate_kind = p.home_amount ? "fixed" : "lookup";
    }
    // Sums beyond 64 bits cannot balance; report them as the wrapped figure would mislead.
    if (__builtin_add_overflow(sum, counted, &sum))
      return CoreError::invalid("postings do not balance (the amounts are too large)");
    homes.push_back(std::move(hv));
  }
  if (sum != 0)
    return CoreError::invalid("postings do not balance (off by " + std::to_string(sum) +
                              " minor units)");
  return homes;
}

Result<std::string> save_transaction(db::LedgerDb& db, const std::optional<std::string>& id,
                                     const TransactionData& data) {
  TRY(prepare_amount_checks(db));
  TransactionData copy = data;
  ASSIGN_OR_RETURN(std::string home, home_currency_of(db));
  // The entry account is the first balance-sheet account; when it is foreign, home-currency
  // category lines remember their figure in its currency.
  std::optional<std::string> foreign;
  for (const PostingData& p : copy.postings) {
    ASSIGN_OR_RETURN(LedgerAccount account, get_account(db, p.account_id));
    if (is_balance_sheet(account.kind)) {
      if (account.currency != home) foreign = account.currency;
      break;
    }
  }
  if (foreign) {
    // A change that sends a stored line back as it was, without an entered figure, leaves it so:
    // its amount is a home figure then, not one in the entry's currency.
    std::vector<PostingDetail> old;
    if (id) {
      ASSIGN_OR_RETURN(TransactionDetail stored, load_transaction(db, *id));
      old = std::move(stored.postings);
    }
    const std::vector<std::optional<std::size_t>> partner = partners_of(old, copy.postings);
    for (std::size_t i = 0; i < copy.postings.size(); ++i) {
      PostingData& p = copy.postings[i];
      if (p.entered_amount || p.quantity_e8) continue;
      if (partner[i] && old[*partner[i]].amount == p.amount && !old[*partner[i]].entered_amount) continue;
      ASSIGN_OR_RETURN(LedgerAccount account, get_account(db, p.account_id));
      if (is_category(account.kind) && account.currency == home) {
        p.entered_amount = p.amount;
        p.entered_currency = *foreign;
      }
    }
  }
  // The save and its revaluation are kept together when the revaluation finds the amounts out of
  // range; its other failures leave the transaction stored, to be revalued later.
  std::string saved_id;
  std::optional<CoreError> revalue_failure;
  TRY(db::with_savepoint(db, "save_txn", [&]() -> Result<void> {
    if (id) {
      TRY(update_transaction(db, *id, copy));
      saved_id = *id;
    } else {
      ASSIGN_OR_RETURN(saved_id, insert_transaction(db, copy));
    }
    auto revalued = rates::revalue_one(db, saved_id);
    if (!revalued.ok()) {
      if (is_range_refusal(revalued.error())) return revalued.error();
      revalue_failure = revalued.error();
    }
    return Ok();
  }));
  if (revalue_failure) return *revalue_failure;
  return saved_id;
}

Result<std::string> insert_transaction(db::LedgerDb& db, const TransactionData& data) {
  ASSIGN_OR_RETURN(std::vector<HomeValue> homes, check_postings(db, data.postings));
  TRY(prepare_amount_checks(db));
  ASSIGN_OR_RETURN(std::string id, new_id());
  const std::string stamp = now_stamp();
  const std::string date = format_date(data.date);
  TRY(db::with_savepoint(db, "insert_txn", [&]() -> Result<void> {
    ASSIGN_OR_RETURN(std::optional<std::string> payee_id, resolve_payee(db, data.payee));
    TRY(db.execute("INSERT INTO transactions(id, date, num, payee_id, memo, source, external_id, "
                   "created_at, modified_at, action) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                   id, date, trimmed_or_none(data.num), payee_id, trimmed_or_none(data.memo),
                   data.source, data.external_id, stamp, stamp, trimmed_or_none(data.action)));
    return write_postings(db, id, date, data.postings, homes, nullptr);
  }));
  return id;
}

Result<void> update_transaction(db::LedgerDb& db, const std::string& id,
                                const TransactionData& data) {
  ASSIGN_OR_RETURN(TransactionDetail old, load_transaction(db, id));
  TRY(prepare_amount_checks(db));
  // Each new posting takes the place of the old posting of its account at the same rank among
  // that account's postings (its partner); a new open posting gets its partner's status, or,
  // without one, that of the account's first old posting. So a save that sends the postings
  // back as they were keeps every status, also where one account holds postings of different
  // statuses.
  std::map<std::string, ClearedStatus> old_status;
  for (const PostingDetail& p : old.postings) old_status.emplace(p.account_id, p.status);
  const std::vector<std::optional<std::size_t>> partner = partners_of(old.postings, data.postings);
  TransactionData copy = data;
  for (std::size_t i = 0; i < copy.postings.size(); ++i) {
    PostingData& p = copy.postings[i];
    if (p.status != ClearedStatus::None) continue;
    if (partner[i]) {
      p.status = old.postings[*partner[i]].status;
    } else if (auto found = old_status.find(p.account_id); found != old_status.end()) {
      p.status = found->second;
    }
  }
  const std::string date = format_date(copy.date);
  return db::with_savepoint(db, "update_txn", [&]() -> Result<void> {
    ASSIGN_OR_RETURN(std::vector<HomeValue> homes, check_postings(db, copy.postings));
    ASSIGN_OR_RETURN(std::optional<std::string> payee_id, resolve_payee(db, copy.payee));
    TRY(db.execute("UPDATE transactions SET date = ?2, num = ?3, payee_id = ?4, memo = ?5, "
                   "action = ?6, modified_at = ?7 WHERE id = ?1",
                   id, date, trimmed_or_none(copy.num), payee_id, trimmed_or_none(copy.memo),
                   trimmed_or_none(copy.action), now_stamp()));
    TRY(db.execute("DELETE FROM postings WHERE transaction_id = ?1", id));
    for (std::size_t i = 0; i < copy.postings.size(); ++i) {
      const PostingData& p = copy.postings[i];
      ASSIGN_OR_RETURN(std::string new_pid,
                       insert_postings(db, id, static_cast<std::int64_t>(i), date, p,
                                       homes[i].home_amount, homes[i].rate_kind));
      if (!partner[i]) continue;
      // The review queue follows an old posting to its partner.
      const std::string& old_pid = old.postings[*partner[i]].id;
      TRY(db.execute("UPDATE pending_txns SET match_posting_id = ?2 WHERE match_posting_id = ?1",
                     old_pid, new_pid));
      TRY(db.execute("UPDATE pending_txns SET counterpart_posting_id = ?2 "
                     "WHERE counterpart_posting_id = ?1",
                     old_pid, new_pid));
    }
    return Ok();
  });
}

Result<std::string> payee_id_for_name(db::LedgerDb& db, std::string_view name) {
  const std::string trimmed(trim_text(name));
  assert(!trimmed.empty());
  ASSIGN_OR_RETURN(std::optional<std::string> found,
                   db.query_opt("SELECT id FROM payees WHERE name = ?1", db::read_text0, trimmed));
  if (found) return *found;
  ASSIGN_OR_RETURN(std::string id, new_id());
  TRY(db.execute("INSERT INTO payees(id, name, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)",
                 id, trimmed, now_stamp()));
  TRY(db.execute("DELETE FROM payee_aliases WHERE alias = ?1", trimmed));
  return id;
}

Result<TransactionDetail> load_transaction(db::LedgerDb& db, const std::string& id) {
  struct Head {
    std::string date;
    std::optional<std::string> num, payee, memo, action;
  };
  ASSIGN_OR_RETURN(std::optional<Head> head,
                   db.query_opt("SELECT t.date, t.num, py.name, t.memo, t.action FROM transactions t "
                                "LEFT JOIN payees py ON py.id = t.payee_id WHERE t.id = ?1",
                                [](const db::Statement& st) -> Result<Head> {
                                  Head h;
                                  ASSIGN_OR_RETURN(h.date, st.text(0));
                                  ASSIGN_OR_RETURN(h.num, st.opt_text(1));
                                  ASSIGN_OR_RETURN(h.payee, st.opt_text(2));
                                  ASSIGN_OR_RETURN(h.memo, st.opt_text(3));
                                  ASSIGN_OR_RETURN(h.action, st.opt_text(4));
                                  return h;
                                },
                                id));
  if (!head) return CoreError::not_found("transaction " + id);
  TransactionDetail detail;
  detail.id = id;
  ASSIGN_OR_RETURN(detail.date, parse_date(head->date));
  detail.num = std::move(head->num);
  detail.payee = std::move(head->payee);
  detail.memo = std::move(head->memo);
  detail.action = std::move(head->action);
  ASSIGN_OR_RETURN(detail.postings, load_postings(db, id));
  return detail;
}

Result<std::vector<PostingDetail>> load_postings(db::LedgerDb& db, const std::string& transaction_id) {
  ASSIGN_OR_RETURN(
      std::vector<PostingDetail> postings,
      db.query_all("SELECT po.id, a.id, a.name, a.kind, po.amount, po.memo, po.status, po.class, "
                   "po.security_id, s.name, po.quantity_e8, po.price_e6, po.home_amount, a.currency, "
                   "po.seq, po.entered_amount, po.entered_currency FROM postings po "
                   "JOIN accounts a ON a.id = po.account_id "
                   "LEFT JOIN securities s ON s.id = po.security_id "
                   "WHERE po.transaction_id = ?1 ORDER BY po.seq",
                   read_posting_detail_row, transaction_id));
  for (PostingDetail& p : postings) {
    if (is_category(p.account_kind)) {
      ASSIGN_OR_RETURN(p.account_name, account_path(db, p.account_id));
    }
  }
  return postings;
}

Result<std::int64_t> count_transactions(db::LedgerDb& db) {
  return db.query_one("SELECT COUNT(*) FROM transactions", db::read_int0);
}

Result<void> delete_transaction(db::LedgerDb& db, const std::string& id) {
  return db::with_savepoint(db, "delete_txn", [&]() -> Result<void> {
    TRY(db.execute("DELETE FROM postings WHERE transaction_id = ?1", id));
    ASSIGN_OR_RETURN(std::int64_t removed, db.execute("DELETE FROM transactions WHERE id = ?1", id));
    if (removed == 0) return CoreError::not_found("transaction " + id);
    return Ok();
  });
}

Result<std::int64_t> set_flagged(db::LedgerDb& db, const std::vector<std::string>& ids, bool flagged) {
  if (ids.empty()) return std::int64_t{0};
  return db::with_savepoint(db, "set_flagged", [&]() -> Result<std::int64_t> {
    std::int64_t changed = 0;
    for (const std::string& id : ids) {
      ASSIGN_OR_RETURN(std::int64_t n,
                       db.execute("UPDATE transactions SET flagged = ?2 WHERE id = ?1", id,
                                  std::int64_t{flagged ? 1 : 0}));
      changed += n;
    }
    return changed;
  });
}

Result<void> set_posting_amount(db::LedgerDb& db, const std::string& posting_id, std::int64_t amount) {
  ASSIGN_OR_RETURN(std::optional<std::string> account_id,
                   db.query_opt("SELECT account_id FROM postings WHERE id = ?1", db::read_text0, posting_id));
  if (!account_id) return Ok();
  TRY(check_posting_in_range(db, *account_id, amount, std::nullopt));
  return db::with_savepoint(db, "set_posting_amount", [&]() -> Result<void> {
    TRY(db.execute("UPDATE postings SET amount = ?2, home_amount = NULL, rate_kind = NULL WHERE id = ?1",
                   posting_id, amount));
    return check_balances_in_range(db, {*account_id});
  });
}

Result<void> set_posting_status(db::LedgerDb& db, const std::string& posting_id, ClearedStatus status) {
  ASSIGN_OR_RETURN(std::int64_t n, db.execute("UPDATE postings SET status = ?2 WHERE id = ?1",
                                              posting_id, status_text(status)));
  if (n == 0) return CoreError::not_found("posting " + posting_id);
  return Ok();
}

Result<void> fill_transaction_blanks(db::LedgerDb& db, const std::string& id,
                                     const std::optional<std::string>& num,
                                     const std::optional<std::string>& memo) {
  TRY(db.execute("UPDATE transactions SET num = COALESCE(num, ?2), memo = COALESCE(memo, ?3), "
                 "modified_at = ?4 WHERE id = ?1",
                 id, trimmed_or_none(num), trimmed_or_none(memo), now_stamp()));
  return Ok();
}

Result<void> set_posting_fingerprint(db::LedgerDb& db, const std::string& posting_id,
                                     const std::string& fingerprint) {
  TRY(db.execute("UPDATE postings SET fingerprint = ?2 WHERE id = ?1", posting_id, fingerprint));
  return Ok();
}

}  // namespace tessary::ledger
