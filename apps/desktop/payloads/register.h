// The JSON forms of the register side: register lines and pages, search hits, the transaction
// view, the last reconciliation, and the argument records the register commands read (the
// register filter, an entered transaction and its postings, the status names, the currency
// choice of a move).
//
// Each record is one field list (payloads/json.h): its keys in order, read and written from it.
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

// One posting as the transaction editor sends it. The share members, left off by the editor's
// own lines, carry a stored share posting through unchanged when an entry is saved as it stands.
struct PostingInput {
  std::string account_id;                       // the account or category booked to
  std::int64_t amount = 0;                      // minor units of that account's currency
  std::optional<std::string> memo;              // the posting's own memo
  std::optional<std::string> class_;            // the posting's class text (member "class")
  std::optional<std::int64_t> home_amount;      // a fixed home value; absent: looked up
  std::optional<std::int64_t> entered_amount;   // the figure as entered in another currency
  std::optional<std::string> entered_currency;  // that currency's code
  std::optional<std::string> security_id;       // the security of a share posting; absent: cash
  std::optional<std::int64_t> quantity_e8;      // its shares x 10^8; absent on a cash posting
  std::optional<std::int64_t> price_e6;         // its price x 10^6, when it has one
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
// status; the save gives each the status of the stored posting it takes the place of.
ledger::TransactionRecord to_transaction_record(const TransactionInput& input, const Date& date);

// ---- results ----

// One register line, 15 fields (transaction_id ... quantity_e8). Its "other" is the one field
// that no field form fits: the string "None", or an object with the single key "Category",
// "Transfer" or "Split" (see split_kind_json).
template <>
struct RecordTraits<ledger::RegisterRow> {
  static const RecordShape<ledger::RegisterRow>& shape();
};
// "other": "None", or {"Category": path}, {"Transfer": name}, {"Split": count}.
Json split_kind_json(const ledger::SplitKind& other);

// A page of `register` or `search_all` with the offset as the page sent it (not as clamped): the
// page matches answers to its requests by it.
template <typename Page>
struct PageAnswer {
  const Page& page;          // the core's page
  std::int64_t offset_sent;  // the "offset" argument as sent
};
// {"total", "offset", "rows"}.
template <>
struct RecordTraits<PageAnswer<ledger::RegisterPage>> {
  static const RecordShape<PageAnswer<ledger::RegisterPage>>& shape();
};
// {"total", "offset", "hits"}.
template <>
struct RecordTraits<PageAnswer<ledger::SearchPage>> {
  static const RecordShape<PageAnswer<ledger::SearchPage>>& shape();
};
// A search hit: account_id, account_name, currency, minor_units, row (a register line), action,
// quantity_e8.
template <>
struct RecordTraits<ledger::SearchHit> {
  static const RecordShape<ledger::SearchHit>& shape();
};

// The transaction view: id, date, num, payee, memo, action, postings.
template <>
struct RecordTraits<ledger::TransactionDetail> {
  static const RecordShape<ledger::TransactionDetail>& shape();
};
// A posting of the view: id, account_id, account_name, account_kind, amount, home_amount,
// currency, memo, status, class, security_id, security_name, quantity_e8, price_e6, seq,
// entered_amount, entered_currency.
template <>
struct RecordTraits<ledger::PostingDetail> {
  static const RecordShape<ledger::PostingDetail>& shape();
};

// The last reconciliation: id, account_id, statement_date, ending_balance, items.
template <>
struct RecordTraits<ledger::Reconciliation> {
  static const RecordShape<ledger::Reconciliation>& shape();
};

}  // namespace tessary::payloads
