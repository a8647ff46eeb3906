// The records that the ledger's operations pass around, and the row readers that fill them from
// query results. Writing postings is in ledger/postings.h; the queries themselves belong to the
// operations that run them (transactions, register, rates, payee defaults, reports ...).
//
// A row reader belongs to one query family: it reads a fixed list of result columns by position,
// each once and under a column rule, and converts nothing but two stored texts (the account kind
// through kind_or_asset, the posting status through status_from_text, both in ledger/types.h).
// The column rules are those of db::Statement: no conversion between storage types.
//
//   rule               accepts        NULL      anything else (REAL, BLOB, a number as TEXT ...)
//   text               valid UTF-8    failure   failure
//   optional text      valid UTF-8    absent    failure
//   integer            INTEGER        failure   failure
//   optional integer   INTEGER        absent    failure
//   flag               INTEGER != 0   failure   failure
//   optional flag      INTEGER != 0   absent    failure
//
// A column that breaks its rule fails the row with the database layer's error (CoreError::Db), such
// as "Invalid column type Null at index: 4, name: amount". Readers are pure and keep no state; use
// them with LedgerDb::query_all / query_opt / query_one, which stop at the first failing row:
//
//   ASSIGN_OR_RETURN(std::vector<PostingDetail> postings,
//                    db.query_all(kLoadPostingsSql, read_posting_detail_row, transaction_id));
//
// Shared field meanings, used by every record below:
//   amount        signed minor units of the posting's account currency; outflows negative
//   home_amount   the same value in minor units of the ledger's home currency
//   quantity_e8   shares times 10^8;  price_e6  price per share times 10^6
//   entered_*     a category line's figure as entered in another currency, and that currency's code
//   date          "YYYY-MM-DD" exactly as stored; readers never parse dates
//   kind          an account kind as stored ("checking" ... "equity"), compared as text by callers
//   rate_kind     "fixed" (home value given) or "lookup" (placeholder until revaluation)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/connection.h"
#include "core/base/error.h"
#include "core/ledger/types.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

// =============================================================================== records to write

// One posting to write. Its texts are stored trimmed (memo, class) or unchanged (the others).
struct PostingRecord {
  std::string account_id;                        // the posting's account or category
  std::int64_t amount = 0;                       // minor units of that account's currency
  std::optional<std::int64_t> home_amount;       // home value as entered, for another currency;
                                                 // the save rule reads it, the row gets the caller's
  std::optional<std::string> memo;               // the posting's own (split) memo
  ClearedStatus status = ClearedStatus::None;    // open, cleared or reconciled
  std::optional<std::string> class_;             // the posting's class label (column `class`)
  std::optional<std::string> security_id;        // the security moved by a share posting
  std::optional<std::int64_t> quantity_e8;       // shares; absent on a posting that moves cash
  std::optional<std::int64_t> price_e6;          // price per share
  std::optional<std::int64_t> entered_amount;    // the amount as entered in `entered_currency`
  std::optional<std::string> entered_currency;   // currency code of `entered_amount`
};

// One transaction to write. The id of an existing transaction travels beside it, not in it.
// Copying a TransactionRecord copies every text and every posting, so that a save can adjust its
// own copy without touching the caller's record.
struct TransactionRecord {
  Date date;                                     // stored as "YYYY-MM-DD"
  std::optional<std::string> num;                // cheque or reference number
  std::optional<std::string> payee;              // payee name; resolved to a payees row at save
  std::optional<std::string> memo;               // the transaction's memo
  std::optional<std::string> source;             // where the entry came from ("manual", "qif" ...)
  std::optional<std::string> external_id;        // the sender's own id of an imported entry
  std::optional<std::string> action;             // investment action ("Buy", "Sell", "Div" ...)
  std::vector<PostingRecord> postings;           // in the order in which they are stored (seq)
};

// ============================================================== postings of one transaction, read

// One stored posting as a transaction is loaded; the `transaction` command writes these fields in
// this order. Query: po.id, a.id, a.name, a.kind, po.amount, po.memo, po.status, po.class,
// po.security_id, s.name, po.quantity_e8, po.price_e6, po.home_amount, a.currency, po.seq,
// po.entered_amount, po.entered_currency (columns 0 to 16).
struct PostingDetail {
  std::string id;                                // col 0
  std::string account_id;                        // col 1
  std::string account_name;                      // col 2: the account's own name (the loader puts
                                                 //   a category's full path here afterwards)
  AccountKind account_kind = AccountKind::Asset; // col 3, through kind_or_asset
  std::int64_t amount = 0;                       // col 4
  std::optional<std::int64_t> home_amount;       // col 12
  std::string currency;                          // col 13: the account's currency code
  std::optional<std::string> memo;               // col 5
  ClearedStatus status = ClearedStatus::None;    // col 6, through status_from_text
  std::optional<std::string> class_;             // col 7
  std::optional<std::string> security_id;        // col 8
  std::optional<std::string> security_name;      // col 9: absent when the posting has no security
  std::optional<std::int64_t> quantity_e8;       // col 10
  std::optional<std::int64_t> price_e6;          // col 11
  std::int64_t seq = 0;                          // col 14: position in the transaction, from 0
  std::optional<std::int64_t> entered_amount;    // col 15
  std::optional<std::string> entered_currency;   // col 16
};
Result<PostingDetail> read_posting_detail_row(const db::Statement& row);

// One posting as the undo snapshot of a transaction keeps it, every column as stored; nothing is
// converted, so a restore writes back exactly what was read. Query: account_id, amount,
// home_amount, rate_kind, memo, status, class, fingerprint, security_id, quantity_e8, price_e6,
// entered_amount, entered_currency (columns 0 to 12).
struct SnapshotPosting {
  std::string account_id;                        // col 0
  std::int64_t amount = 0;                       // col 1
  std::optional<std::int64_t> home_amount;       // col 2
  std::optional<std::string> rate_kind;          // col 3
  std::optional<std::string> memo;               // col 4
  std::string status;                            // col 5: "", "c" or "R" as stored
  std::optional<std::string> class_;             // col 6
  std::optional<std::string> fingerprint;        // col 7: the QIF import's mark, if any
  std::optional<std::string> security_id;        // col 8
  std::optional<std::int64_t> quantity_e8;       // col 9
  std::optional<std::int64_t> price_e6;          // col 10
  std::optional<std::int64_t> entered_amount;    // col 11
  std::optional<std::string> entered_currency;   // col 12
};
Result<SnapshotPosting> read_posting_snapshot_row(const db::Statement& row);

// One posting of a register line's transaction, for the line's other-side column.
// Query: a.id, a.name, a.kind, po.id = ?2 (the line's own posting).
struct OtherSideRow {
  std::string account_id;                        // col 0
  std::string account_name;                      // col 1
  std::string kind;                              // col 2
  bool is_this_posting = false;                  // col 3: true only for the register line's posting
};
Result<OtherSideRow> next_posting_side(const db::Statement& row);

// One posting of a transaction being balanced across currencies with a "Currency Exchange"
// posting. Query: po.id, po.amount, po.home_amount, po.rate_kind, a.currency, a.kind, a.name.
struct ExchangePostingRow {
  std::string id;                                // col 0
  std::int64_t amount = 0;                       // col 1
  std::optional<std::int64_t> home_amount;       // col 2
  std::optional<std::string> rate_kind;          // col 3
  std::string currency;                          // col 4: the account's currency code
  std::string kind;                              // col 5
  std::string name;                              // col 6: the account's name
};
Result<ExchangePostingRow> read_exchange_row(const db::Statement& row);

// A register posting that an imported entry may match. Query: po.id, po.date, py.name, po.status,
// t.id, is_transfer.
struct MatchCandidate {
  std::string posting_id;                        // col 0
  std::string date;                              // col 1
  std::optional<std::string> payee;              // col 2: absent when the transaction has no payee
  std::string status;                            // col 3: as stored, unconverted
  std::string transaction_id;                    // col 4
  bool is_transfer = false;                      // col 5: the transaction has another posting in
                                                 //   an account that is not income/expense/equity
};
Result<MatchCandidate> read_match_row(const db::Statement& row);

// Two texts of one row: (posting id, transaction id) for the fingerprint lookups.
Result<std::pair<std::string, std::string>> read_id_pair_row(const db::Statement& row);

// One of a payee's recent transactions, for the payee defaults. Query: t.id, t.date, t.memo.
struct PayeeHistoryRow {
  std::string id;                                // col 0: the transaction's id
  std::string date;                              // col 1
  std::optional<std::string> memo;               // col 2
};
Result<PayeeHistoryRow> read_payee_entry_row(const db::Statement& row);

// One posting of a payee's chosen transaction, in seq order; the `payee_defaults` command writes
// the rows it keeps with these fields in this order. Query: po.account_id, a.kind, a.name,
// po.amount, po.memo.
struct DefaultSplitRow {
  std::string account_id;                        // col 0
  std::string kind;                              // col 1
  std::string name;                              // col 2: the account's own name
  std::int64_t amount = 0;                       // col 3
  std::optional<std::string> memo;               // col 4: the posting's own memo
};
Result<DefaultSplitRow> read_payee_leg_row(const db::Statement& row);

// ========================================================================== feature list families

// A payee icon that has a logo; `payee_icons` writes these fields in this order.
// Query: i.payee_id, p.name, i.name, i.logo_b64, i.mime, i.color.
struct PayeeIcon {
  std::string payee_id;                          // col 0
  std::string payee;                             // col 1: the payee's name
  std::optional<std::string> name;               // col 2: what the icon stands for
  std::optional<std::string> logo_b64;           // col 3: the image, Base64
  std::optional<std::string> mime;               // col 4: the image's media type
  std::optional<std::string> color;              // col 5
};
Result<PayeeIcon> read_payee_icon_row(const db::Statement& row);

// A security. Query: s.id, s.name, s.symbol, s.kind, s.currency, s.price_symbol.
struct Security {
  std::string id;                                // col 0
  std::string name;                              // col 1
  std::optional<std::string> symbol;             // col 2: ticker
  std::optional<std::string> kind;               // col 3: "stock", "fund", "option" ...
  std::optional<std::string> currency;           // col 4: currency code of its prices
  std::optional<std::string> price_symbol;       // col 5: symbol asked of the quote service
};
Result<Security> read_security_row(const db::Statement& row);

// One dated figure of a history: an exchange rate (rate_e9) or a price (price_e6).
// Query: date, value.
struct DatedValue {
  std::string date;                              // col 0
  std::int64_t value = 0;                        // col 1: fixed point, scale as the query's column
};
Result<DatedValue> read_dated_value_row(const db::Statement& row);

// A count per account (queued downloads not skipped). Query: account_id, COUNT(*).
struct AccountCount {
  std::string account_id;                        // col 0
  std::int64_t count = 0;                        // col 1
};
Result<AccountCount> read_account_count_row(const db::Statement& row);

// One posting of a set of accounts in date order, for the value of accounts and holdings over
// time. Query: po.account_id, po.date, po.amount, po.security_id, po.quantity_e8, po.price_e6,
// t.action = 'StkSplit'.
struct HoldingPostingRow {
  std::string account_id;                        // col 0
  std::string date;                              // col 1
  std::int64_t amount = 0;                       // col 2
  std::optional<std::string> security_id;        // col 3
  std::optional<std::int64_t> quantity_e8;       // col 4
  std::optional<std::int64_t> price_e6;          // col 5
  std::optional<bool> is_split;                  // col 6: absent when the transaction has no
                                                 //   action; true for a share split
};
Result<HoldingPostingRow> read_holding_posting_row(const db::Statement& row);

// One posting of the portfolio series. Query: date, account_id, amount,
// COALESCE(home_amount, amount).
struct SeriesPostingRow {
  std::string date;                              // col 0
  std::string account_id;                        // col 1
  std::int64_t amount = 0;                       // col 2
  std::int64_t home_value = 0;                   // col 3: home amount, or amount when it has none
};
Result<SeriesPostingRow> read_series_posting_row(const db::Statement& row);

// One transaction of the portfolio series. Query: t.date, t.action, t.id, then four integers.
struct SeriesTransactionRow {
  std::string date;                              // col 0
  std::optional<std::string> action;             // col 1
  std::string transaction_id;                    // col 2
  std::array<std::int64_t, 4> totals{};          // cols 3 to 6: three sums, and at position 5
                                                 //   (totals[2]) a maximum that is 0 or 1
};
Result<SeriesTransactionRow> read_series_transaction_row(const db::Statement& row);

// Two keys and a figure: postings per payee and category (payee id, account id, COUNT(*)), or
// home totals per transaction and account (transaction id, account id, sum).
struct KeyPairValue {
  std::string first;                             // col 0
  std::string second;                            // col 1
  std::int64_t value = 0;                        // col 2
};
Result<KeyPairValue> read_key_pair_row(const db::Statement& row);

// Category references (one text per row, NULLs left out by the query) read with db::read_text0.

}  // namespace tessary::ledger

namespace tessary::rates {

// One posting of a transaction whose home amounts are being revalued, in seq order.
// Query: po.id, po.amount, po.home_amount, po.rate_kind, po.date, a.currency, a.kind, a.name,
// po.entered_amount, po.entered_currency.
struct RevaluePostingRow {
  std::string id;                                // col 0
  std::int64_t amount = 0;                       // col 1
  std::optional<std::int64_t> home_amount;       // col 2
  std::optional<std::string> rate_kind;          // col 3
  std::string date;                              // col 4
  std::string currency;                          // col 5: the account's currency code
  std::string kind;                              // col 6
  std::string name;                              // col 7: the account's name
  std::optional<std::int64_t> entered_amount;    // col 8
  std::optional<std::string> entered_currency;   // col 9
};
Result<RevaluePostingRow> read_revalue_row(const db::Statement& row);

}  // namespace tessary::rates

namespace tessary::foreign_split {

// One posting of a transaction whose foreign-currency split is being worked out.
// Query: po.id, po.amount, a.currency, a.kind, po.entered_amount, po.entered_currency.
struct SplitPostingRow {
  std::string id;                                // col 0
  std::int64_t amount = 0;                       // col 1
  std::string currency;                          // col 2: the account's currency code
  std::string kind;                              // col 3
  std::optional<std::int64_t> entered_amount;    // col 4
  std::optional<std::string> entered_currency;   // col 5
};
Result<SplitPostingRow> read_split_row(const db::Statement& row);

}  // namespace tessary::foreign_split
