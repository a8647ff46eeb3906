// Exchange-rate commands of commands/rates.h.
#include "apps/desktop/commands/rates.h"

#include <optional>

#include "core/ledger/accounts.h"
#include "core/rates/exchange.h"

namespace tessary::desktop {

Result<std::string> cmd_rate_on(Call& call) {
  ASSIGN_OR_RETURN(std::string currency, call.args.text("currency"));
  ASSIGN_OR_RETURN(std::string date_text, call.args.text("date"));
  std::optional<rates::DatedRate> rate;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(std::string home, ledger::home_currency(*db));
    if (currency == home) return payloads::write(payloads::Json(1.0));
    ASSIGN_OR_RETURN(Date day, date_error_to_string(date_text));
    ASSIGN_OR_RETURN(rate, rates::rate_on(*db, home, currency, day));
  }
  if (!rate) return payloads::write_null();
  return payloads::write(payloads::Json(static_cast<double>(rate->rate_e9) / 1e9));
}

}  // namespace tessary::desktop
