// What the two halves of the QIF writer share (qif/export.h): the line writers every record uses,
// the kinds of posting a record names or leaves out, the whole transactions of an account, and the
// investment register's records (export_invest.cpp), which the whole-ledger walk writes too.
// Internal to core/qif; export.h is the public part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/invest/register.h"
#include "core/ledger/accounts.h"
#include "core/ledger/rows.h"
#include "core/ledger/transactions.h"
#include "core/money/amounts.h"

namespace tessary::qif::internal {

using ledger::AccountKind;
using ledger::LedgerAccount;
using ledger::PostingDetail;

inline bool is_balance_sheet(AccountKind k) {
  return k != AccountKind::Income && k != AccountKind::Expense && k != AccountKind::Equity;
}

inline bool is_exchange(const PostingDetail& p) {
  return p.account_kind == AccountKind::Equity && p.account_name == "Currency Exchange";
}

// A stored text as one field value: a line break inside it would end the field on reading.
inline std::string field(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

inline void line(std::string& out, std::string_view code, std::string_view value) {
  out += code;
  out += field(value);
  out += '\n';
}

inline void status_line(std::string& out, ledger::ClearedStatus status) {
  if (status == ledger::ClearedStatus::Cleared) out += "C*\n";
  if (status == ledger::ClearedStatus::Reconciled) out += "CX\n";
}

// A posting's figure in `currency`: its amount when its account is held in that currency, else the
// amount it was entered with in it (a home-currency category line of a foreign account); none
// otherwise.
inline std::optional<std::int64_t> amount_in(const PostingDetail& p, std::string_view currency) {
  if (p.currency == currency) return p.amount;
  if (p.entered_currency && *p.entered_currency == currency && p.entered_amount) return *p.entered_amount;
  return std::nullopt;
}

inline std::int64_t abs64(std::int64_t v) {
  // The ledger keeps amounts within ±2^53, so the magnitude always has a 64-bit form.
  return v < 0 ? -v : v;
}

inline std::string amount_text(std::int64_t amount, std::uint32_t decimals) {
  return money::format_minor_units(amount, decimals);
}

// Every transaction with a posting in the account, whole, by id. Db.
Result<std::unordered_map<std::string, ledger::TransactionDetail>> account_transactions(db::LedgerDb& db,
                                                                                      const std::string& account_id);

// The records of an investment register from its rows, oldest first. Errors of
// invest::shares_before.
Result<void> write_invest_records(db::LedgerDb& db, std::string& out, const LedgerAccount& account,
                                  std::uint32_t decimals, std::string_view date_format,
                                  const std::vector<invest::RegisterLine>& rows);

}  // namespace tessary::qif::internal
