// The investment register's rows of one account, kept on the connection so that sorting and
// searching them again costs no reading.
//
// Reading every row of a brokerage with 40,000 transactions takes about a second and a half (each
// transaction is looked up for its memo, payee, action and creation order), while a page needs
// only its own rows. So the connection keeps the rows of the account it last read in full (and,
// for the date order, a count and the cash of each of its days), and temporary triggers note the
// changes that can move them: a posting of the account, a transaction with a posting in it, a
// payee's name, a security's name or symbol. The status, the row's own posting and the price are
// not kept: they are read for a page's rows only.
// A change elsewhere (another account's register, a reconcile) leaves them in place; a commit of
// another connection or a change of the schema drops them (db/counted_memo.h). Inside a
// transaction that changed them they are neither served nor read afresh into the memo.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"

namespace tessary::invest::internal {

// One transaction of the account as the register relation gives it, before its status, own
// posting, price and other side are read.
struct RegisterKey {
  std::string transaction_id;
  std::string date;                           // "YYYY-MM-DD" as stored
  std::optional<std::string> at_time;         // a broker fill's "HH:MM:SS" from the memo, else none
  std::int64_t created_at = 0;                // the transaction's rowid: the creation order
  std::optional<std::string> action;          // the stored action word; none when the entry stored none
  std::optional<std::string> memo;            // the transaction's memo
  std::optional<std::string> payee;           // the payee's name
  std::optional<std::string> security;        // the row's security's name
  std::optional<std::string> symbol;          // that security's symbol
  std::int64_t cash = 0;                      // net cash moved in the account
  std::int64_t share_value = 0;               // sum of the account's share postings' amounts
  std::int64_t qty = 0;                       // net shares, 0 included
  std::optional<std::int64_t> contracts;      // largest absolute share posting
  std::int64_t share_postings = 0;            // share postings of the transaction in the account
  std::optional<std::int64_t> shares_before;  // stock splits only: shares held before the day
  std::int64_t flagged = 0;                   // the transaction's flag as stored
  std::int64_t cash_balance = 0;              // the account's cash after this transaction
};

// Every row of an account, and the orders of them sorted so far.
struct RegisterKeys {
  std::vector<RegisterKey> rows;  // in (date, time of day, creation) order, the running balance's
  // Places in `rows` in a sort's order, by its ORDER BY list; filled as sorts are asked for. It
  // changes inside a const memo: a connection is used by one caller at a time.
  mutable std::map<std::string, std::vector<std::uint32_t>> orders;
};

// One day of an account: what the date order needs to place a page without reading its rows.
struct RegisterDay {
  std::string date;       // "YYYY-MM-DD" as stored
  std::int64_t rows = 0;  // transactions of the account on the day
  std::int64_t cash = 0;  // the day's cash in the account
};

// Every day of an account with a posting, in date order.
using RegisterDays = std::vector<RegisterDay>;

// Read every row, or every day, of an account afresh. Db.
using RegisterKeysReader = Result<RegisterKeys> (*)(db::LedgerDb& db, const std::string& account_id);
using RegisterDaysReader = Result<RegisterDays> (*)(db::LedgerDb& db, const std::string& account_id);

// The kept rows of `account_id`; when none are kept and `read_if_missing`, reads them with `read`
// and keeps them. Null when the memo cannot serve: the account's rows are not kept (and not read),
// or a transaction is open that changed them or would make a fresh read unsafe to keep. Db, or
// read's error.
Result<std::shared_ptr<const RegisterKeys>> register_keys(db::LedgerDb& db, const std::string& account_id,
                                                          bool read_if_missing, RegisterKeysReader read);

// The kept days of `account_id`, else read with `read` (and kept, outside a transaction that
// changed nothing kept). Never null. Db, or read's error.
Result<std::shared_ptr<const RegisterDays>> register_days(db::LedgerDb& db, const std::string& account_id,
                                                          RegisterDaysReader read);

}  // namespace tessary::invest::internal
