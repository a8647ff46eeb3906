// The entry of one investment action (buy, sell, income, share move, split, futures trade,
// option closing ...) as one balanced ledger transaction, saved through the ledger's own save.
//
// The entry knows, for every action word, which postings the action makes, with which signs and
// in which accounts, and which action text the transaction keeps. It runs in one savepoint: a
// refused entry leaves nothing behind, not even a security, category or equity account it made
// on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/db/connection.h"
#include "core/money/amounts.h"

namespace tessary::invest {

// One investment action as the editor sends it. Amounts are minor units of the account's
// currency; quantities shares x 10^8; prices x 10^6.
struct InvestInput {
  std::optional<std::string> id;                // the transaction being edited; none for a new one
  std::string account_id;                       // the investment account
  Date date;                                    // the transaction's date
  std::string action;                           // action word; trimmed, any letter case
  std::optional<std::string> security;          // the security's name; blank counts as none
  std::optional<std::int64_t> quantity_e8;      // shares or contracts; a split's change; futures signed
  std::optional<std::int64_t> price_e6;         // price; a futures round trip's entry
  std::int64_t amount = 0;                      // the money the action moves (its meaning per action)
  std::int64_t commission = 0;                  // commission of a trade
  std::optional<std::string> other_account_id;  // the other side; "" counts as none
  std::optional<std::string> category;          // income, expense or futures result category path
  std::optional<std::string> payee;             // used unchanged
  std::optional<std::string> memo;              // used unchanged (generated for futures and options)
  std::optional<std::int64_t> exit_price_e6;    // a futures round trip's exit
  std::optional<Date> open_date;                // a futures round trip's opening date (memo only)
};

// Builds and saves the transaction; returns its id. Invalid with the refusals' own texts ("unknown
// investment action '{}'", "{} needs a security", "commission exceeds the total", "amount out of
// range", ...); NotFound "account {}", "currency {}", "transaction {}"; Db. Nothing is left behind
// on any failure.
Result<std::string> save_invest_transaction(db::LedgerDb& db, const InvestInput& input);

// The default income category of an action word (DIV -> "Dividend Income"), trailing X's and
// letter case ignored; none for words that book no income.
std::optional<std::string> income_category_for_action(std::string_view action);
// The canonical spelling of an action word ("buy" -> "Buy"); any other word unchanged.
std::string canonical_action(std::string_view action);

}  // namespace tessary::invest
