// The register of an investment account: one row per transaction with a posting in the account,
// showing the cash and the shares that moved, the security and its price, the running cash
// balance, the other side and an action word; and where a transaction's row stands in it.
//
// The one surprising rule: the running cash balance is counted over every transaction of the
// account in date, time-of-day and creation order before any filter, sort or page, so filtering
// or re-sorting never changes a row's balance. Every function reads only, on the caller's
// connection, which keeps the rows of the account it last read in full (invest/register_memo.h).
// The ledger's own register (ledger/register.h) shows one line per posting instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/ledger/register.h"
#include "core/ledger/transactions.h"
#include "core/ledger/types.h"

namespace tessary::invest {

// What the page asks the investment register to keep. Every field may be absent; an absent
// filter keeps every row.
struct InvestFilter {
  std::optional<Date> from;           // earliest transaction date kept, inclusive
  std::optional<Date> to;             // latest transaction date kept, inclusive
  std::optional<std::string> query;   // search text; trimmed; empty after trimming = absent
  std::optional<std::string> status;  // status word ("open", "cleared", "flagged", ...)
};

// One row of the investment register: one transaction as the account sees it. Amounts are minor
// units of the account's currency; quantities 10^-8 share; prices 10^-6.
struct InvestRegisterRow {
  std::string transaction_id;               // the row's transaction
  std::string posting_id;                   // smallest id of its cash postings here, else of any here
  Date date;                                // the transaction's date
  std::string action;                       // the stored action word, else one derived; may be empty
  std::optional<std::string> security;      // the row's security's name (the greatest id if two)
  std::optional<std::string> symbol;        // that security's symbol
  std::optional<std::int64_t> quantity_e8;  // net shares moved here; absent when 0 (futures: contracts)
  std::optional<std::int64_t> price_e6;     // price of the transaction's last priced share posting
  std::int64_t cash = 0;                    // net cash moved in the account
  std::int64_t share_value = 0;             // sum of the account's share postings' amounts
  std::int64_t cash_balance = 0;            // the account's cash after this transaction
  std::optional<std::string> payee;         // the payee's name
  std::optional<std::string> memo;          // the transaction's memo
  ledger::ClearedStatus status = ledger::ClearedStatus::None;  // open if any posting here is open
  ledger::SplitKind other;                  // the other side of the entry
  std::optional<std::int64_t> shares_before;  // stock splits only: shares held before the day
  bool flagged = false;                     // the transaction's flag
};

// One page of the investment register.
struct InvestRegisterPage {
  std::vector<InvestRegisterRow> rows;  // the page's rows in sort order
  std::int64_t total = 0;               // rows the filter keeps, all pages together
};

// The filter's WHERE clause over the register relation and the values bound to ?2..?5.
struct InvestFilterClause {
  std::string where;                   // "WHERE ..." built from fixed fragments only
  std::optional<std::string> from;     // ?2 "YYYY-MM-DD"
  std::optional<std::string> to;       // ?3 "YYYY-MM-DD"
  std::optional<std::string> pattern;  // ?4 LIKE pattern with '\' as escape, or none
  std::optional<std::int64_t> amount;  // ?5 absolute amount the search text reads as, or none
};

// One page of `account_id`'s register: `limit` rows from `offset` (used as given) under the sort
// key, direction and filter, and the number of rows the filter keeps. Any account id is accepted;
// one without postings has no rows.
// NotFound "account {}" or "currency {}" (search text on an account or currency that does not
// exist); Date for a stored date on the page that does not read; Db.
Result<InvestRegisterPage> register_page(db::LedgerDb& db, const std::string& account_id,
                                         const std::string& sort, bool desc, std::int64_t limit,
                                         std::int64_t offset, const InvestFilter& filter);

// Position from 0 of the transaction's row under the sort, direction and filter: the offset at
// which register_page returns it. None when the transaction has no posting in the account or its
// row does not pass the filter. NotFound as register_page; Db.
Result<std::optional<std::int64_t>> register_row_index(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& transaction_id, const std::string& sort,
                                                       bool desc, const InvestFilter& filter);

// Position from 0 of the transaction among the account's transactions newest first (date, then
// creation order; no filter, no time of day). None when it has no posting in the account. Db.
Result<std::optional<std::int64_t>> transaction_row_index(db::LedgerDb& db, const std::string& account_id,
                                                          const std::string& transaction_id);

// ---- rows of transactions the caller has read whole ----

// A transaction of the account as a reader of many registers holds it.
struct HeldTransaction {
  const ledger::TransactionDetail* transaction;  // with its action and every posting, in seq order
  std::int64_t created_at = 0;                   // its rowid: the creation order
};

// What a writer of every row of the register takes from a row.
struct RegisterLine {
  const ledger::TransactionDetail* transaction;  // the row's transaction, as handed in
  std::string action;                            // as InvestRegisterRow::action
  std::optional<std::string> security;           // as InvestRegisterRow::security
  std::optional<std::int64_t> price_e6;          // as InvestRegisterRow::price_e6
};

// The rows of `account_id`'s register for `transactions` (those with a posting in the account,
// each once), oldest first: the rows, order, actions, securities and prices that register_page
// gives in date order without a filter, worked out from the postings in hand instead of being read
// again. A posting's date is taken to be its transaction's; the security's name is the one its
// posting carries (security_name). Errors of the category path look-up for a row's other side, as
// register_page; Db.
Result<std::vector<RegisterLine>> register_lines_of(db::LedgerDb& db, const std::string& account_id,
                                                    std::vector<HeldTransaction> transactions);

// The WHERE clause and its values for the filter. The account is looked up only for search text
// (to read it as an amount in the account's currency). NotFound as register_page; Db.
Result<InvestFilterClause> register_filter_clause(db::LedgerDb& db, const std::string& account_id,
                                                  const InvestFilter& filter);

// The ORDER BY list for the sort key and direction, ending in a tie-break down to creation order
// so that no two rows tie. An unknown key sorts by date.
std::string register_sort_clause(std::string_view sort, bool desc);

// ---- internal, shared with the tests ----
namespace internal {

struct RegisterKeys;

// The rows the connection keeps of the account (invest/register_memo.h), brought up to date with
// the writes since, without reading them when none are kept: null then, or where the memo cannot
// serve. Db.
Result<std::shared_ptr<const RegisterKeys>> kept_register_rows(db::LedgerDb& db, const std::string& account_id);

// The action a row without a stored one shows, from the other side and the signs of its shares
// and cash (and the shares' value when no cash moved).
std::string derived_action(const ledger::SplitKind& other, std::int64_t qty, std::int64_t cash,
                           std::int64_t share_value);

// register_page and register_row_index answered by the database alone, never from the rows the
// connection keeps: the reference the kept rows are compared with. Errors as those.
Result<InvestRegisterPage> relation_page(db::LedgerDb& db, const std::string& account_id, const std::string& sort,
                                         bool desc, std::int64_t limit, std::int64_t offset,
                                         const InvestFilter& filter);
Result<std::optional<std::int64_t>> relation_row_index(db::LedgerDb& db, const std::string& account_id,
                                                       const std::string& transaction_id, const std::string& sort,
                                                       bool desc, const InvestFilter& filter);

}  // namespace internal

}  // namespace tessary::invest
