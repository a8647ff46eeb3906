// The program's own speed indexes: one list, made at every configured connection.
#include "core/db/speed_indexes.h"

#include <array>

namespace tessary::db {

namespace {

// Why each index is there:
//   postings_account_date_cash  an account's postings by date with their transaction, amounts
//                               and shares: counting rows, finding a page's dates and summing the
//                               cash before it read the index alone. The narrow account-date index
//                               of the schema stays: bank register pages read it and a wider one
//                               costs them pages on a cold read.
//   postings_security_value     share postings of an account with what valuing a holding and
//                               listing trades need, so those reads never visit the rows.
//   postings_security_held      the shares held of every security (a price update's first step)
//                               by security alone.
//   transactions_id_action      a transaction id with its action, for joins that only ask that.
//   transactions_action         the few transactions with an action, which the start-up repairs
//                               look for among all of them.
constexpr std::array<SpeedIndex, 5> kSpeedIndexes = {{
    {"postings_account_date_cash",
     "CREATE INDEX IF NOT EXISTS postings_account_date_cash ON postings (account_id, date, transaction_id, "
     "amount, home_amount, quantity_e8)"},
    {"postings_security_value",
     "CREATE INDEX IF NOT EXISTS postings_security_value ON postings (account_id, security_id, date, "
     "quantity_e8, amount, price_e6, seq, transaction_id) WHERE security_id IS NOT NULL"},
    {"postings_security_held",
     "CREATE INDEX IF NOT EXISTS postings_security_held ON postings (security_id, date, quantity_e8) "
     "WHERE security_id IS NOT NULL"},
    {"transactions_id_action", "CREATE INDEX IF NOT EXISTS transactions_id_action ON transactions (id, action)"},
    {"transactions_action",
     "CREATE INDEX IF NOT EXISTS transactions_action ON transactions (action, date) WHERE action IS NOT NULL"},
}};

}  // namespace

std::span<const SpeedIndex> speed_indexes() { return kSpeedIndexes; }

Result<void> ensure_speed_indexes(LedgerDb& db) {
  for (const SpeedIndex& index : kSpeedIndexes) TRY(db.exec_batch(index.sql));
  return Ok();
}

}  // namespace tessary::db
