// The loan view, the payment history, the suggested interest category and the what-if; see
// loan/view.h.
#include "core/loan/view.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "core/ledger/accounts.h"

namespace tessary::loan {
namespace {

// One transaction of the loan account, before its split.
struct LoanTransaction {
  std::string id;
  std::string date;
  std::int64_t sum = 0;  // the loan account's postings in it
};

Result<LoanTransaction> read_loan_transaction(const db::Statement& r) {
  LoanTransaction t;
  ASSIGN_OR_RETURN(t.id, r.text(0));
  ASSIGN_OR_RETURN(t.date, r.text(1));
  ASSIGN_OR_RETURN(t.sum, r.integer(2));
  return t;
}

// A category posting beside the loan account's.
struct CategoryPosting {
  std::string transaction_id;
  std::string account_id;
  std::int64_t amount = 0;
};

Result<CategoryPosting> read_category_posting(const db::Statement& r) {
  CategoryPosting p;
  ASSIGN_OR_RETURN(p.transaction_id, r.text(0));
  ASSIGN_OR_RETURN(p.account_id, r.text(1));
  ASSIGN_OR_RETURN(p.amount, r.integer(2));
  return p;
}

std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Result<void> add_checked(std::int64_t& total, std::int64_t amount) {
  if (__builtin_add_overflow(total, amount, &total)) return CoreError::db("integer overflow");
  return Ok();
}

}  // namespace

Result<std::vector<LoanActualRow>> payment_history(db::LedgerDb& db, const LoanTerms& terms) {
  const std::string& loan = terms.account_id;
  // By date; on one date borrowing (a sum below 0) first; then by entry order.
  ASSIGN_OR_RETURN(std::vector<LoanTransaction> txns,
                   db.query_all("SELECT p.transaction_id, MIN(p.date), SUM(p.amount) FROM postings p "
                                "WHERE p.account_id = ?1 GROUP BY p.transaction_id "
                                "ORDER BY MIN(p.date), SUM(p.amount) >= 0, MIN(p.rowid)",
                                read_loan_transaction, loan));
  // Every category posting of those transactions in one query, grouped here by transaction.
  ASSIGN_OR_RETURN(std::vector<CategoryPosting> others,
                   db.query_all("SELECT o.transaction_id, o.account_id, o.amount FROM postings o "
                                "JOIN accounts a ON a.id = o.account_id "
                                "WHERE o.transaction_id IN (SELECT transaction_id FROM postings WHERE account_id = ?1) "
                                "AND o.account_id <> ?1 AND a.kind IN ('income', 'expense') ORDER BY o.rowid",
                                read_category_posting, loan));
  std::map<std::string, std::vector<const CategoryPosting*>> by_transaction;
  for (const CategoryPosting& p : others) by_transaction[p.transaction_id].push_back(&p);

  // Without a named category, interest is a category whose path says so; a failing path lookup
  // counts as not interest.
  std::map<std::string, bool> is_interest;
  auto interest_account = [&](const std::string& account_id) {
    if (terms.interest_category_id) return account_id == *terms.interest_category_id;
    auto found = is_interest.find(account_id);
    if (found != is_interest.end()) return found->second;
    auto path = ledger::account_path(db, account_id);
    const bool yes = path.ok() && lower_ascii(*path).find("interest") != std::string::npos;
    is_interest.emplace(account_id, yes);
    return yes;
  };

  std::vector<LoanActualRow> rows;
  rows.reserve(txns.size());
  std::int64_t balance = 0;
  for (const LoanTransaction& t : txns) {
    LoanActualRow row;
    if (__builtin_sub_overflow(balance, t.sum, &balance)) return CoreError::db("integer overflow");
    if (t.sum > 0) {
      for (const CategoryPosting* p : by_transaction[t.id]) {
        TRY(add_checked(interest_account(p->account_id) ? row.interest : row.other, p->amount));
      }
    }
    ASSIGN_OR_RETURN(row.date, ledger::parse_date(t.date));
    row.transaction_id = t.id;
    row.principal = t.sum;
    row.balance = balance;
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<std::optional<std::string>> suggest_interest_category(db::LedgerDb& db, const std::string& account_id) {
  // Only the category's own name counts; ties go to the first name, then the first id.
  return db.query_opt(
      "SELECT c.account_id FROM postings l "
      "JOIN postings c ON c.transaction_id = l.transaction_id "
      "JOIN accounts a ON a.id = c.account_id "
      "WHERE l.account_id = ?1 AND a.kind IN ('income', 'expense') AND lower(a.name) LIKE '%interest%' "
      "GROUP BY c.account_id ORDER BY COUNT(*) DESC, MIN(a.name), c.account_id LIMIT 1",
      db::read_text0, account_id);
}

Result<LoanView> loan_view(db::LedgerDb& db, const std::string& account_id, const Date& today) {
  LoanView view;
  ASSIGN_OR_RETURN(view.balance, balance_owed(db, account_id, std::nullopt));
  ASSIGN_OR_RETURN(view.terms, get_terms(db, account_id));
  if (view.terms) {
    const LoanTerms& terms = *view.terms;
    const ScheduleStart start = schedule_start(terms);
    view.plan = amortize(terms, start, WhatIf{});
    ASSIGN_OR_RETURN(view.projection, project_from(db, terms, today, WhatIf{}));
    const std::int64_t k = first_payment_after(terms, today);
    if (k >= 2) {
      const TermsInForce t = terms_in_force(terms, k);
      view.payment = t.payment;
      view.rate_e6 = t.rate_e6;
    } else {
      view.payment = start.payment;
      view.rate_e6 = start.rate_e6;
    }
    if (view.projection && !view.projection->rows.empty()) {
      const LoanScheduleRow& first = view.projection->rows.front();
      view.next = NextPayment{first.date, first.principal, first.interest};
    }
    ASSIGN_OR_RETURN(view.actual, payment_history(db, terms));
  }
  ASSIGN_OR_RETURN(view.suggested_interest_category_id, suggest_interest_category(db, account_id));
  return view;
}

Result<WhatIfResult> loan_what_if(db::LedgerDb& db, const std::string& account_id, const Date& today,
                                  const WhatIf& adjust) {
  ASSIGN_OR_RETURN(std::optional<LoanTerms> terms, get_terms(db, account_id));
  if (!terms) return CoreError::not_found("loan terms for " + account_id);
  ASSIGN_OR_RETURN(std::optional<LoanSchedule> base, project_from(db, *terms, today, WhatIf{}));
  ASSIGN_OR_RETURN(std::optional<LoanSchedule> scenario, project_from(db, *terms, today, adjust));
  if (base && scenario) return WhatIfResult{std::move(*base), std::move(*scenario), true};
  // Nothing owed today (not borrowed yet, or repaid): what the loan would have done.
  const ScheduleStart start = schedule_start(*terms);
  return WhatIfResult{amortize(*terms, start, WhatIf{}), amortize(*terms, start, adjust), false};
}

}  // namespace tessary::loan
