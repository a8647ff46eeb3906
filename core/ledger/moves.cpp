// Moving and reshaping postings.
#include "core/ledger/moves.h"

#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/postings.h"
#include "core/ledger/transactions.h"
#include "core/money/amounts.h"
#include "core/rates/exchange.h"

namespace tessary::ledger {

namespace {

std::int64_t pow10(std::uint32_t n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The rate of `currency` against the home currency on `day`.
Result<std::int64_t> rate_against_home(db::LedgerDb& db, const std::string& home,
                                       const std::string& currency, const Date& day) {
  if (currency == home) return std::int64_t{1000000000};
  ASSIGN_OR_RETURN(std::optional<rates::DatedRate> rate, rates::rate_on(db, home, currency, day));
  if (!rate) {
    return CoreError::invalid("no " + currency + " rate for " + format_date(day) +
                              ": update rates first");
  }
  return rate->rate_e9;
}

}  // namespace

Result<void> move_transactions(db::LedgerDb& db, const std::string& transaction_id,
                               const std::string& from_account_id, const std::string& to_account_id,
                               std::optional<Across> across) {
  if (from_account_id == to_account_id) return CoreError::invalid("that is the account it is in");
  ASSIGN_OR_RETURN(LedgerAccount from, get_account(db, from_account_id));
  ASSIGN_OR_RETURN(LedgerAccount to, get_account(db, to_account_id));
  if (is_category(to.kind) || to.kind == AccountKind::Equity)
    return CoreError::invalid(to.name + " is a category, not an account");
  const bool currencies_differ = from.currency != to.currency;
  if (currencies_differ && !across) {
    return CoreError::invalid(from.name + " is in " + from.currency + " and " + to.name + " in " +
                              to.currency + ": say whether to keep the figure or convert it");
  }
  ASSIGN_OR_RETURN(TransactionDetail txn, load_transaction(db, transaction_id));
  std::vector<const PostingDetail*> moved;
  for (const PostingDetail& p : txn.postings)
    if (p.account_id == from_account_id) moved.push_back(&p);
  if (moved.empty()) return CoreError::invalid("the transaction is not in " + from.name);
  for (const PostingDetail& p : txn.postings) {
    if (p.account_id == to_account_id) {
      return CoreError::invalid("it already has a leg in " + to.name +
                                ": a transfer cannot be moved onto itself");
    }
  }
  for (const PostingDetail* p : moved) {
    if (p->status == ClearedStatus::Reconciled)
      return CoreError::invalid("it is reconciled in this account; unreconcile it first");
  }
  const bool holds_shares_ok = to.kind == AccountKind::Brokerage || to.kind == AccountKind::Retirement;
  for (const PostingDetail* p : moved) {
    if (p->security_id && !holds_shares_ok)
      return CoreError::invalid("it holds shares, which " + to.name + " cannot");
  }

  TRY(db.execute("UPDATE postings SET account_id = ?3, status = '' "
                 "WHERE transaction_id = ?1 AND account_id = ?2",
                 transaction_id, from_account_id, to_account_id));
  if (currencies_differ) {
    ASSIGN_OR_RETURN(std::string home, home_currency(db));
    ASSIGN_OR_RETURN(std::uint32_t home_units, currency_minor_units(db, home));
    ASSIGN_OR_RETURN(std::uint32_t from_units, currency_minor_units(db, from.currency));
    ASSIGN_OR_RETURN(std::uint32_t to_units, currency_minor_units(db, to.currency));
    for (const PostingDetail* p : moved) {
      std::int64_t amount = p->amount;
      if (*across == Across::Convert) {
        ASSIGN_OR_RETURN(std::int64_t from_rate, rate_against_home(db, home, from.currency, txn.date));
        ASSIGN_OR_RETURN(std::int64_t to_rate, rate_against_home(db, home, to.currency, txn.date));
        const std::int64_t home_value = rates::convert_div(amount, from_units, home_units, from_rate);
        amount = rates::convert_mul(home_value, home_units, to_units, to_rate);
      } else if (to_units > from_units) {
        // Keeping the figure of an amount near the 64-bit limit cannot add decimals to it.
        if (__builtin_mul_overflow(amount, pow10(to_units - from_units), &amount))
          return CoreError::invalid("the amount is too large to keep in " + to.currency);
      } else if (to_units < from_units) {
        amount /= pow10(from_units - to_units);  // truncates toward zero
      }
      TRY(db.execute("UPDATE postings SET amount = ?2, home_amount = NULL, rate_kind = NULL "
                     "WHERE id = ?1",
                     p->id, amount));
    }
    TRY(db.execute("UPDATE postings SET entered_amount = NULL, entered_currency = NULL "
                   "WHERE transaction_id = ?1 AND account_id <> ?2",
                   transaction_id, to_account_id));
  }
  TRY(db.execute("UPDATE transactions SET modified_at = ?2 WHERE id = ?1", transaction_id,
                 now_stamp()));
  if (currencies_differ) TRY(rates::revalue_one(db, transaction_id));
  return check_transaction_in_range(db, transaction_id);
}

Result<void> replace_postings(db::LedgerDb& db, const std::string& transaction_id,
                              const std::vector<std::string>& replaced_ids,
                              const std::vector<PostingRecord>& postings,
                              const std::optional<std::string>& action) {
  std::int64_t old_sum = 0;
  if (!replaced_ids.empty()) {
    std::string marks;
    for (std::size_t i = 0; i < replaced_ids.size(); ++i) marks += i == 0 ? "?" : ",?";
    ASSIGN_OR_RETURN(db::Statement st,
                     db.prepare("SELECT COALESCE(SUM(amount), 0) FROM postings WHERE id IN (" +
                                marks + ")"));
    for (std::size_t i = 0; i < replaced_ids.size(); ++i)
      st.bind(static_cast<int>(i + 1), replaced_ids[i]);
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) return CoreError::db("Query returned no rows");
    ASSIGN_OR_RETURN(old_sum, st.integer(0));
  }
  std::int64_t new_sum = 0;
  for (const PostingRecord& p : postings) new_sum += p.amount;
  if (old_sum != new_sum) {
    return CoreError::invalid("replacing postings would unbalance the transaction (" +
                              std::to_string(old_sum) + " vs " + std::to_string(new_sum) + ")");
  }
  return add_posting(db, transaction_id, replaced_ids, postings, action);
}

Result<void> add_posting(db::LedgerDb& db, const std::string& transaction_id,
                         const std::vector<std::string>& deleted_ids,
                         const std::vector<PostingRecord>& postings,
                         const std::optional<std::string>& action) {
  ASSIGN_OR_RETURN(std::string home, home_currency(db));
  ASSIGN_OR_RETURN(std::string date, db.query_one("SELECT date FROM transactions WHERE id = ?1",
                                                  db::read_text0, transaction_id));
  for (const std::string& id : deleted_ids) TRY(db.execute("DELETE FROM postings WHERE id = ?1", id));
  ASSIGN_OR_RETURN(std::int64_t seq,
                   db.query_one("SELECT COALESCE(MAX(seq), -1) + 1 FROM postings "
                                "WHERE transaction_id = ?1",
                                db::read_int0, transaction_id));
  for (const PostingRecord& p : postings) {
    ASSIGN_OR_RETURN(std::string currency, account_currency(db, p.account_id));
    std::optional<std::int64_t> home_amount;
    std::optional<std::string_view> rate_kind;
    if (currency != home) {
      home_amount = p.home_amount.value_or(p.amount);
      rate_kind = p.home_amount ? "fixed" : "lookup";
    }
    TRY(insert_postings(db, transaction_id, seq++, date, p, home_amount, rate_kind));
  }
  if (action) {
    TRY(db.execute("UPDATE transactions SET action = ?2, modified_at = ?3 WHERE id = ?1",
                   transaction_id, *action, now_stamp()));
  }
  return Ok();
}

}  // namespace tessary::ledger
