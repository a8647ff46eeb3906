// The investment register's rows of one account, kept on the connection with what every sort key
// and filter reads of them, so that a page in any order or under any filter costs no pass over
// the account in SQL: it is ordered and filtered in memory, and only its own rows are read.
//
// Reading every row of a brokerage with 40,000 transactions takes about a second (each
// transaction is looked up for its memo, payee, action, price, creation order and categories),
// while a page needs only its own rows.
//
// Design notes.
//  1. The memo holds one account at a time, in the connection's counted memo (db/counted_memo.h):
//     another connection's commit or a schema change drops it. It keeps the rows (in the running
//     balance's order), the texts they show once each, and the orders asked for so far; and, for
//     the date order under dates alone before any other order was asked for, only a count and
//     the cash of each day.
//  2. Temporary triggers note the rowid of every transaction whose postings or own fields change
//     (before a deletion takes it), with the accounts of the postings changed. Before the memo
//     serves again outside a transaction, the kept account's rows of the noted transactions are
//     read afresh and merged in (patch): the balances are summed again from the first place that
//     moved, the shares before each stock split read again, and each kept order has the new rows
//     merged in, so a write costs about the changed rows plus a pass over the kept ones rather
//     than a read of the account. A payee's, security's or account's name reaches any row, so it
//     counts instead (dropping the memo), and so does a note beyond kMaxNoted transactions (a
//     large import): the rows are read afresh. The days are dropped when a note names the account.
//  3. Notes are written in the transaction of the change, so a rollback takes them back with it.
//     Inside a transaction with notes the memo is neither served nor read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/db/kept_order.h"

namespace tessary::invest::internal {

// A text id that stands for NULL.
inline constexpr std::uint32_t kNoText = UINT32_MAX;

// One transaction of the account as the register relation gives it, before its own posting and
// other side are read. Texts are ids into RegisterKeys::texts.
struct RegisterKey {
  std::string transaction_id;
  std::string date;                           // "YYYY-MM-DD" as stored
  std::uint32_t at_time = kNoText;            // a broker fill's "HH:MM:SS" from the memo, else none
  std::uint32_t action = kNoText;             // the stored action word; none when the entry stored none
  std::uint32_t memo = kNoText;               // the transaction's memo
  std::uint32_t payee = kNoText;              // the payee's name
  std::uint32_t security = kNoText;           // the row's security's name
  std::uint32_t symbol = kNoText;             // that security's symbol
  std::int64_t created_at = 0;                // the transaction's rowid: the creation order
  std::int64_t cash = 0;                      // net cash moved in the account
  std::int64_t share_value = 0;               // sum of the account's share postings' amounts
  std::int64_t qty = 0;                       // net shares, 0 included
  std::optional<std::int64_t> contracts;      // largest absolute share posting
  std::optional<std::int64_t> price_e6;       // the price of its last priced share posting, any account
  std::optional<std::int64_t> shares_before;  // stock splits only: shares held before the day
  std::int64_t share_postings = 0;            // share postings of the transaction in the account
  std::int64_t cash_balance = 0;              // the account's cash after this transaction
  std::int64_t flagged = 0;                   // the transaction's flag as stored
  char status = 0;                            // combined status: '\0' open, 'c' or 'R'
  bool uncategorized = false;                 // a posting of the transaction is in "Uncategorized"
};

// A sort's rows in its ascending order: the key's values ascending, NULL last, ties newest first
// (`used` counts in RegisterKeys::uses).
using KeptOrder = db::KeptOrder;

// Orders kept at once: a register is looked at in one order at a time, and each kept order costs
// 4 bytes a row and a pass over the rows at every write.
inline constexpr std::size_t kKeptOrders = 2;

// Every row of an account, and what is derived from them. The derived parts change inside a
// const memo: a connection serves one caller at a time.
struct RegisterKeys {
  std::vector<RegisterKey> rows;  // in (date, time of day, creation) order, the running balance's
  std::vector<std::string> texts;                           // distinct texts, by id
  std::unordered_map<std::string, std::uint32_t> text_ids;  // the id of each text in `texts`
  mutable std::vector<std::uint32_t> nocase_rank;           // per text; filled on first need
  // By sort key, made on first need; at most kKeptOrders, the least recently asked for dropped.
  mutable std::map<std::string, KeptOrder, std::less<>> orders;
  mutable std::uint64_t uses = 0;  // orders asked for so far

  // The text of id `id`, which is not kNoText.
  const std::string& text(std::uint32_t id) const { return texts[id]; }
  // The id of `text`, added when new.
  std::uint32_t text_id(std::string_view text);
  // Bytes held, for the memory figure.
  std::size_t bytes() const;
};

// One day of an account: what the date order needs to place a page without reading its rows.
struct RegisterDay {
  std::string date;       // "YYYY-MM-DD" as stored
  std::int64_t rows = 0;  // transactions of the account on the day
  std::int64_t cash = 0;  // the day's cash in the account
};

// Every day of an account with a posting, in date order.
using RegisterDays = std::vector<RegisterDay>;

// How the memo reads what it keeps (invest/register.cpp holds the statements).
struct RegisterReaders {
  // Every row of an account, cash balances summed. Db.
  Result<RegisterKeys> (*all)(db::LedgerDb& db, const std::string& account_id);
  // The account's rows of the transactions with the given rowids, texts into `keys`, without
  // their balances, in no order. Db.
  Result<std::vector<RegisterKey>> (*some)(db::LedgerDb& db, const std::string& account_id,
                                           const std::vector<std::int64_t>& rowids, RegisterKeys& keys);
  // Every day of an account. Db.
  Result<RegisterDays> (*days)(db::LedgerDb& db, const std::string& account_id);
};

// The kept rows of `account_id`, brought up to date (note 2); when none are kept and
// `read_if_missing`, reads them and keeps them. Null when the memo cannot serve: the account's
// rows are not kept (and not read), or a transaction is open with notes (note 3). Db, or a
// reader's error.
Result<std::shared_ptr<const RegisterKeys>> register_keys(db::LedgerDb& db, const std::string& account_id,
                                                          bool read_if_missing, const RegisterReaders& read);

// The kept days of `account_id`, else read (and kept, outside a transaction with notes). Never
// null. Db, or the reader's error.
Result<std::shared_ptr<const RegisterDays>> register_days(db::LedgerDb& db, const std::string& account_id,
                                                          const RegisterReaders& read);

// The sort keys the kept rows order by; none for the date order (the rows' own) and any other key.
enum class KeptSort { Action, Security, Symbol, Payee, Memo, Price, Quantity, Cash, CashBalance, Status };
std::optional<KeptSort> kept_sort(std::string_view sort);

// Calls `visit` with each row place in the order of `sort` (none: the date order) and direction:
// register_sort_clause's order, tie-break included.
void visit_ordered(const RegisterKeys& keys, std::optional<KeptSort> sort, bool desc,
                   const std::function<void(std::uint32_t)>& visit);

}  // namespace tessary::invest::internal
