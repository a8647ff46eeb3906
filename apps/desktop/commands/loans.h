// The loan commands: loan_view, save_loan, delete_loan and loan_what_if. Each reads its
// arguments, holds the ledger lock for its one core call (core/loan), and answers JSON after
// letting go. None records an undo step: terms take effect at once.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// accountId. The LoanView as of today's local date.
Result<std::string> cmd_loan_view(Call& call);
// terms: LoanTerms. The terms as stored.
Result<std::string> cmd_save_loan(Call& call);
// accountId. null; no terms is no error.
Result<std::string> cmd_delete_loan(Call& call);
// accountId, whatIf: WhatIf. The WhatIfResult as of today's local date.
Result<std::string> cmd_loan_what_if(Call& call);

}  // namespace tessary::desktop
