// The commands of account and payee icons: listing, clearing and copying the stored logos, taking
// one from an image file, and guessing a payee's website. Each reads its arguments, holds the
// ledger only for its database work, and writes its result after letting go.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

Result<std::string> cmd_payee_icons(Call& call);
Result<std::string> cmd_clear_account_icon(Call& call);
Result<std::string> cmd_clear_payee_icon(Call& call);
Result<std::string> cmd_copy_payee_icon(Call& call);
Result<std::string> cmd_set_account_icon_file(Call& call);
Result<std::string> cmd_set_payee_icon_file(Call& call);
Result<std::string> cmd_payee_icon_guess(Call& call);

}  // namespace tessary::desktop
