// Exchange-rate commands: the rate of one currency against the home currency on one day.
#pragma once

#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// "currency", "date" -> number (units of the currency per unit of the home currency), or null when
// the pair has no stored rate. The home currency itself answers 1 without reading the date; any
// other currency with a date that does not read fails with the date reader's text.
Result<std::string> cmd_rate_on(Call& call);

}  // namespace tessary::desktop
