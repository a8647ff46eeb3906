// Loan terms: loading, the checks of a save, storing and forgetting; see loan/terms.h.
#include "core/loan/terms.h"

#include <utility>

#include "core/ledger/accounts.h"

namespace tessary::loan {
namespace {

// Ranges of stored terms.
constexpr std::int64_t kMaxTermMonths = 600;    // 50 years of monthly payments
constexpr std::int64_t kMaxRateE6 = 100000000;  // 100 %

struct StoredTerms {
  std::int64_t original_amount = 0;
  std::string first_payment_date;
  std::int64_t term_months = 0;
  std::int64_t rate_e6 = 0;
  std::optional<std::int64_t> payment;
  std::optional<std::string> interest_category_id;
};

Result<StoredTerms> read_terms_row(const db::Statement& r) {
  StoredTerms t;
  ASSIGN_OR_RETURN(t.original_amount, r.integer(0));
  ASSIGN_OR_RETURN(t.first_payment_date, r.text(1));
  ASSIGN_OR_RETURN(t.term_months, r.integer(2));
  ASSIGN_OR_RETURN(t.rate_e6, r.integer(3));
  ASSIGN_OR_RETURN(t.payment, r.opt_integer(4));
  ASSIGN_OR_RETURN(t.interest_category_id, r.opt_text(5));
  return t;
}

Result<RateChange> read_change_row(const db::Statement& r) {
  RateChange c;
  ASSIGN_OR_RETURN(std::string date, r.text(0));
  ASSIGN_OR_RETURN(c.date, ledger::parse_date(date));
  ASSIGN_OR_RETURN(c.rate_e6, r.integer(1));
  ASSIGN_OR_RETURN(c.payment, r.opt_integer(2));
  ASSIGN_OR_RETURN(c.term_months, r.opt_integer(3));
  return c;
}

bool rate_in_range(std::int64_t rate_e6) { return rate_e6 >= 0 && rate_e6 <= kMaxRateE6; }
bool term_in_range(std::int64_t months) { return months >= 1 && months <= kMaxTermMonths; }

// The checks of save_loan, in their order; the first failure is returned.
Result<void> check_terms(db::LedgerDb& db, const LoanTerms& t) {
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, t.account_id));
  if (account.kind != ledger::AccountKind::Liability && account.kind != ledger::AccountKind::Loan) {
    return CoreError::invalid("loan terms belong to a loan or liability account");
  }
  if (t.original_amount < 1) return CoreError::invalid("the amount borrowed must be more than zero");
  if (!term_in_range(t.term_months)) return CoreError::invalid("the term must be 1 to 600 months");
  bool rates_ok = rate_in_range(t.rate_e6);
  for (const RateChange& c : t.rate_changes) rates_ok = rates_ok && rate_in_range(c.rate_e6);
  if (!rates_ok) return CoreError::invalid("a rate must be 0% to 100%");
  bool payments_ok = !t.payment || *t.payment >= 1;
  for (const RateChange& c : t.rate_changes) payments_ok = payments_ok && (!c.payment || *c.payment >= 1);
  if (!payments_ok) return CoreError::invalid("a payment must be more than zero");
  for (const RateChange& c : t.rate_changes) {
    if (c.term_months && !term_in_range(*c.term_months)) {
      return CoreError::invalid("a new term must be 1 to 600 months");
    }
  }
  if (t.interest_category_id) {
    ASSIGN_OR_RETURN(ledger::LedgerAccount category, ledger::get_account(db, *t.interest_category_id));
    if (!ledger::is_category(category.kind)) return CoreError::invalid("interest goes to a category");
  }
  return Ok();
}

Result<void> write_terms(db::LedgerDb& db, const LoanTerms& t) {
  TRY(db.execute(
      "INSERT INTO loans (account_id, original_amount, first_payment_date, term_months, rate_e6, "
      "payment, interest_category_id, modified_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
      "ON CONFLICT(account_id) DO UPDATE SET original_amount = excluded.original_amount, "
      "first_payment_date = excluded.first_payment_date, term_months = excluded.term_months, "
      "rate_e6 = excluded.rate_e6, payment = excluded.payment, "
      "interest_category_id = excluded.interest_category_id, modified_at = excluded.modified_at",
      t.account_id, t.original_amount, ledger::format_date(t.first_payment_date), t.term_months,
      t.rate_e6, t.payment, t.interest_category_id, ledger::now_stamp()));
  TRY(db.execute("DELETE FROM loan_rate_changes WHERE account_id = ?1", t.account_id));
  for (const RateChange& c : t.rate_changes) {
    // Two changes on one day: the later one in the list stays.
    TRY(db.execute(
        "INSERT OR REPLACE INTO loan_rate_changes (account_id, date, rate_e6, payment, term_months) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        t.account_id, ledger::format_date(c.date), c.rate_e6, c.payment, c.term_months));
  }
  return Ok();
}

}  // namespace

Result<std::optional<LoanTerms>> get_terms(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(std::optional<StoredTerms> row,
                   db.query_opt("SELECT original_amount, first_payment_date, term_months, rate_e6, "
                                "payment, interest_category_id FROM loans WHERE account_id = ?1",
                                read_terms_row, account_id));
  if (!row) return std::optional<LoanTerms>();
  ASSIGN_OR_RETURN(std::vector<RateChange> changes,
                   db.query_all("SELECT date, rate_e6, payment, term_months FROM loan_rate_changes "
                                "WHERE account_id = ?1 ORDER BY date",
                                read_change_row, account_id));
  LoanTerms t;
  t.account_id = account_id;
  t.original_amount = row->original_amount;
  ASSIGN_OR_RETURN(t.first_payment_date, ledger::parse_date(row->first_payment_date));
  t.term_months = row->term_months;
  t.rate_e6 = row->rate_e6;
  t.payment = row->payment;
  t.interest_category_id = std::move(row->interest_category_id);
  t.rate_changes = std::move(changes);
  return std::optional<LoanTerms>(std::move(t));
}

Result<LoanTerms> save_loan(db::LedgerDb& db, const LoanTerms& terms) {
  TRY(check_terms(db, terms));
  TRY(db::with_savepoint(db, "loan_save", [&]() { return write_terms(db, terms); }));
  ASSIGN_OR_RETURN(std::optional<LoanTerms> stored, get_terms(db, terms.account_id));
  if (!stored) return CoreError::not_found("loan terms for " + terms.account_id);
  return std::move(*stored);
}

Result<void> delete_loan(db::LedgerDb& db, const std::string& account_id) {
  // One savepoint: a failing second delete must not leave terms without their rate changes.
  return db::with_savepoint(db, "loan_delete", [&]() -> Result<void> {
    TRY(db.execute("DELETE FROM loan_rate_changes WHERE account_id = ?1", account_id));
    TRY(db.execute("DELETE FROM loans WHERE account_id = ?1", account_id));
    return Ok();
  });
}

}  // namespace tessary::loan
