// The account commands: the account list and the currency table, changing an account's
// settings, the order of the list, creating and deleting accounts, and the opening balance.
// None records an undo step; delete_account empties the undo history.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// No arguments -> list of the balance-sheet accounts with their figures.
Result<std::string> cmd_accounts(Call& call);
// No arguments -> list of {code, name, minor_units}.
Result<std::string> cmd_currencies(Call& call);
// "id", "update" (AccountUpdate) -> null.
Result<std::string> cmd_update_account(Call& call);
// "ids" -> null.
Result<std::string> cmd_set_account_order(Call& call);
// "input" (NewAccountInput) -> the new account's id.
Result<std::string> cmd_create_account(Call& call);
// "id" -> the number of transactions deleted.
Result<std::string> cmd_delete_account(Call& call);
// "accountId" -> {transaction_id, amount, date, reconciled}.
Result<std::string> cmd_opening_balance(Call& call);
// "accountId", "amount", "date" (optional) -> null.
Result<std::string> cmd_set_opening_balance(Call& call);
// No arguments -> the id of "Opening Balances".
Result<std::string> cmd_opening_balances_account(Call& call);

}  // namespace tessary::desktop
