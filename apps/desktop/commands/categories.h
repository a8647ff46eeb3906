// The commands of the category tree, the payees and the text fixes. Each reads its arguments,
// takes the ledger connection (lock_ledger), calls one core operation and writes its result;
// the merges and the text fixes first write a safety copy of the ledger into its backups folder.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

Result<std::string> cmd_categories(Call& call);
Result<std::string> cmd_categories_list(Call& call);
Result<std::string> cmd_ensure_category(Call& call);
Result<std::string> cmd_category_rename(Call& call);
Result<std::string> cmd_category_move(Call& call);
Result<std::string> cmd_category_merge_preview(Call& call);
Result<std::string> cmd_category_merge(Call& call);
Result<std::string> cmd_category_delete(Call& call);
Result<std::string> cmd_starter_categories_present(Call& call);
Result<std::string> cmd_remove_starter_categories(Call& call);

Result<std::string> cmd_payees(Call& call);
Result<std::string> cmd_payees_list(Call& call);
Result<std::string> cmd_payee_by_name(Call& call);
Result<std::string> cmd_payee_defaults(Call& call);
Result<std::string> cmd_payee_ensure(Call& call);
Result<std::string> cmd_payee_forget_alias(Call& call);
Result<std::string> cmd_payee_rename(Call& call);
Result<std::string> cmd_payee_merge(Call& call);
Result<std::string> cmd_payee_delete(Call& call);

Result<std::string> cmd_text_fixes_check(Call& call);
Result<std::string> cmd_text_fixes_apply(Call& call);

}  // namespace tessary::desktop
