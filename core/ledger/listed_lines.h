// The lines that the search lists without a text, as SQL pieces shared by the search and the
// counts it keeps of them (ledger/payee_days.h). Each piece names the posting "po" and its account
// "a", and binds the date window as ?1 (first day kept) and ?2 (last day kept), both optional.
#pragma once

// The lines of the real accounts within the dates.
#define TESSARY_REAL_ACCOUNT_LINE                                                                  \
  "a.kind NOT IN ('income', 'expense', 'equity') "                                                 \
  "AND (?1 IS NULL OR po.date >= ?1) AND (?2 IS NULL OR po.date <= ?2) "

// A listed line: a line of a real account that is not a share leg beside a cash leg of its
// transaction in the same account. The cash leg is looked for through the (account, date,
// transaction) index: every posting carries its transaction's date, so that leg has the share
// leg's date.
#define TESSARY_LISTED_NARROW_LINE                                                                 \
  TESSARY_REAL_ACCOUNT_LINE                                                                        \
  "AND ((po.quantity_e8 IS NULL OR po.quantity_e8 = 0) OR NOT EXISTS (SELECT 1 FROM postings cl "  \
  "INDEXED BY postings_account_date_cash WHERE cl.account_id = po.account_id AND cl.date = po.date " \
  "AND cl.transaction_id = po.transaction_id AND (cl.quantity_e8 IS NULL OR cl.quantity_e8 = 0)))"

namespace tessary::ledger::internal {

// The listed lines in account and date order, read from the accounts' index alone.
inline constexpr const char* kListedLines =
    " FROM accounts a CROSS JOIN postings po INDEXED BY postings_account_date_cash ON po.account_id = a.id "
    "WHERE " TESSARY_LISTED_NARROW_LINE;

}  // namespace tessary::ledger::internal
