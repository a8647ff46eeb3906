// The JSON forms of the register side: register lines and pages, search hits, the transaction
// view, the last reconciliation, and the argument records the register commands read (the
// register filter, an entered transaction and its postings, the status names, the currency
// choice of a move).
//
// Writers follow payloads/json.h: ordered keys, every field written, absent values as null.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/payloads/json.h"
#include "core/ledger/moves.h"
#include "core/ledger/reconcile.h"
#include "core/ledger/register.h"
#include "core/ledger/search.h"
#include "core/ledger/transactions.h"

namespace tessary::payloads {

// ---- argument records ----

// One posting as the transaction editor sends it.
struct PostingInput {
  std::string account_id;                       // the account or category booked to
  std::int64_t amount = 0;                      // minor units of that account's currency
  std::optional<std::string> memo;              // the posting's own memo
  std::optional<std::string> class_;            // the posting's class text (member "class")
  std::optional<std::int64_t> home_amount;      // a fixed home value; absent: looked up
  std::optional<std::int64_t> entered_amount;   // the figure as entered in another currency
  std::optional<std::string> entered_currency;  // that currency's code
};

// A transaction as the editor sends it (argument "txn" of save_transaction).
struct TransactionInput {
  std::optional<std::string> id;      // the transaction to replace; absent for a new one
  std::string date;                   // "YYYY-MM-DD"; read as text, parsed by the command
  std::optional<std::string> num;     // cheque or reference number
  std::optional<std::string> payee;   // the payee's name
  std::optional<std::string> memo;    // the transaction's memo
  std::vector<PostingInput> postings; // in order
  std::optional<std::string> action;  // absent: a change keeps the stored action
};

template <>
struct RecordTraits<ledger::RegisterFilter> {
  static const RecordShape<ledger::RegisterFilter>& shape();
};
template <>
struct RecordTraits<PostingInput> {
  static const RecordShape<PostingInput>& shape();
};
template <>
struct RecordTraits<TransactionInput> {
  static const RecordShape<TransactionInput>& shape();
};

// "status" of set_status: the three names with their capitals.
template <>
struct EnumNames<ledger::ClearedStatus> {
  static constexpr std::string_view type = "ClearedStatus";
  static constexpr std::array<std::string_view, 3> names = {"None", "Cleared", "Reconciled"};
};

// "across" of move_transactions.
template <>
struct EnumNames<ledger::Across> {
  static constexpr std::string_view type = "Across";
  static constexpr std::array<std::string_view, 2> names = {"keep", "convert"};
};

// The core's record of an entered transaction, with `date` already parsed. Postings carry no
// status, security, quantity or price.
ledger::TransactionRecord to_transaction_record(const TransactionInput& input, const Date& date);

// ---- results ----

// One register line (15 fields, transaction_id ... quantity_e8).
Json register_row_json(const ledger::RegisterRow& row);
// A list of lines.
Json register_rows_json(const std::vector<ledger::RegisterRow>& rows);
// "other": "None", or {"Category": path}, {"Transfer": name}, {"Split": count}.
Json split_kind_json(const ledger::SplitKind& other);
// {"total", "offset" (as the page sent it), "rows"}.
Json register_page_json(const ledger::RegisterPage& page, std::int64_t offset_sent);
// {"total", "offset" (as sent), "hits"}; each hit account_id, account_name, currency,
// minor_units, row, action, quantity_e8.
Json search_page_json(const ledger::SearchPage& page, std::int64_t offset_sent);
// {"id", "date", "num", "payee", "memo", "action", "postings"}; each posting id, account_id,
// account_name, account_kind, amount, home_amount, currency, memo, status, class, security_id,
// security_name, quantity_e8, price_e6, seq, entered_amount, entered_currency.
Json transaction_view_json(const ledger::TransactionDetail& view);
// {"id", "account_id", "statement_date", "ending_balance", "items"}.
Json reconciliation_json(const ledger::Reconciliation& record);

}  // namespace tessary::payloads
