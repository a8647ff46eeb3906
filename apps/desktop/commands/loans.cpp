// The loan commands; see commands/loans.h.
#include "apps/desktop/commands/loans.h"

#include "apps/desktop/payloads/loans.h"
#include "core/loan/terms.h"
#include "core/loan/view.h"

namespace tessary::desktop {

Result<std::string> cmd_loan_view(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  loan::LoanView view;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(view, loan::loan_view(*db, account_id, ledger::today_local()));
  }
  return payloads::write(view);
}

Result<std::string> cmd_save_loan(Call& call) {
  ASSIGN_OR_RETURN(loan::LoanTerms terms, call.args.record<loan::LoanTerms>("terms"));
  loan::LoanTerms stored;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(stored, loan::save_loan(*db, terms));
  }
  return payloads::write(payloads::write_loan_terms(stored));
}

Result<std::string> cmd_delete_loan(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(loan::delete_loan(*db, account_id));
  }
  return payloads::write_null();
}

Result<std::string> cmd_loan_what_if(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  ASSIGN_OR_RETURN(loan::WhatIf what_if, call.args.record<loan::WhatIf>("whatIf"));
  loan::WhatIfResult result;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(result, loan::loan_what_if(*db, account_id, ledger::today_local(), what_if));
  }
  return payloads::write(result);
}

}  // namespace tessary::desktop
