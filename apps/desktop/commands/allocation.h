// The allocation commands: allocation, set_allocation_target, set_security_mix and
// set_account_mix. Each reads its arguments, holds the ledger lock for its one core call
// (core/alloc), and answers JSON after letting go. None records an undo step: settings take
// effect at once and the page reloads the view itself.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// No arguments. The AllocationView as of today's local date.
Result<std::string> cmd_allocation(Call& call);
// target: Target (missing keys take their defaults). null.
Result<std::string> cmd_set_allocation_target(Call& call);
// securityId, mix: Mix or null (null or no key forgets the user's mix). null.
Result<std::string> cmd_set_security_mix(Call& call);
// accountId, mix: Mix or null (null or no key forgets the user's mix). null.
Result<std::string> cmd_set_account_mix(Call& call);

}  // namespace tessary::desktop
