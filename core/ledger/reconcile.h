// Reconciling an account against a statement: the postings still to reconcile, the reconciled
// cash, finishing a reconciliation and the latest one recorded.
//
// Cash-only mode reconciles an investment account against its statement's cash line: share
// postings stay out of the totals and follow their trade's cash posting into "R".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/register.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

// The latest reconciliation of an account.
struct Reconciliation {
  std::string id;                 // the reconciliation's id
  std::string account_id;         // the account reconciled
  Date statement_date;            // the statement's closing date
  std::int64_t ending_balance = 0;  // minor units of the account's currency
  std::int64_t items = 0;         // postings turned from cleared to reconciled
};

// The account's postings not yet reconciled, in date order (a broker fill's time of day within
// a day), as register lines with balance 0. Date for a stored date that does not read; Db.
Result<std::vector<RegisterRow>> reconcile_items(db::LedgerDb& db, const std::string& account_id,
                                                 bool cash_only);
// The reference form of reconcile_items: each line's security, share count and other side read by
// look-ups per line. reconcile_items reads them for all lines at once; tests compare the two.
Result<std::vector<RegisterRow>> reconcile_items_reference(db::LedgerDb& db, const std::string& account_id,
                                                           bool cash_only);

// The sum of the account's reconciled cash postings. Db.
Result<std::int64_t> reconciled_cash(db::LedgerDb& db, const std::string& account_id);

// Checks that reconciled plus cleared (up to the statement date) equals the ending balance,
// then marks those cleared postings reconciled and records the reconciliation, all or nothing.
// Returns the number of postings reconciled.
// Invalid "cleared balance differs from the statement by {} minor units" (nothing written); Db.
Result<std::int64_t> finish_reconcile(db::LedgerDb& db, const std::string& account_id,
                                      const Date& statement_date, std::int64_t ending_balance,
                                      bool cash_only);

// The latest statement date's reconciliation (the later recorded of equal dates), or none.
// Date; Db.
Result<std::optional<Reconciliation>> last_reconciliation(db::LedgerDb& db,
                                                          const std::string& account_id);

}  // namespace tessary::ledger
