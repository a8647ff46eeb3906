// Exchange-rate commands of commands/rates.h.
#include "apps/desktop/commands/rates.h"

#include <memory>
#include <optional>

#include "apps/desktop/payloads/ledger.h"
#include "apps/desktop/payloads/rates.h"
#include "core/ledger/accounts.h"
#include "core/rates/store.h"

namespace tessary::desktop {

namespace {

payloads::Json rate_number(std::int64_t rate_e9) { return payloads::Json(static_cast<double>(rate_e9) / 1e9); }

}  // namespace

Result<UpdateRatesOutcome> run_update_rates_job(WorkerConnection worker, const rates::RateServices& services) {
  // Moved into a local so the connection closes here, before the job reports, also on failure.
  WorkerConnection db(std::move(worker));
  const Date today = ledger::today_local();
  UpdateRatesOutcome out;
  ASSIGN_OR_RETURN(out.updates, rates::download_rates(db, today, services));
  ASSIGN_OR_RETURN(out.revaluation, rates::revalue_all(db));
  ASSIGN_OR_RETURN(out.rates, current_fx_rates(db));
  return out;
}

Result<std::string> cmd_update_rates(Call& call) {
  ASSIGN_OR_RETURN(WorkerConnection worker, open_worker_connection(call.context.state));
  // A job must be copyable to queue; the connection is not, so the job shares a holder of it.
  auto holder = std::make_shared<std::optional<WorkerConnection>>(std::move(worker));
  const rates::RateServices services = rates::rate_services();
  ASSIGN_OR_RETURN(UpdateRatesOutcome outcome,
                   call.context.runtime.run_blocking<UpdateRatesOutcome>([holder, services]() {
                     WorkerConnection connection(std::move(**holder));
                     holder->reset();
                     return run_update_rates_job(std::move(connection), services);
                   }));
  payloads::Json result = payloads::Json::object();
  result["updates"] = payloads::write_records(outcome.updates);
  result["revaluation"] = payloads::write_record(outcome.revaluation);
  result["rates"] = payloads::write_records(outcome.rates);
  return payloads::write(result);
}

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
  return payloads::write(rate_number(rate->rate_e9));
}

Result<std::string> cmd_rate_history(Call& call) {
  ASSIGN_OR_RETURN(std::string currency, call.args.text("currency"));
  ASSIGN_OR_RETURN(std::optional<std::string> from_text, call.args.opt_text("from"));
  ASSIGN_OR_RETURN(std::string to_text, call.args.text("to"));
  std::vector<rates::RatePoint> points;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(std::string home, ledger::home_currency(*db));
    std::optional<Date> from;
    if (from_text) {
      ASSIGN_OR_RETURN(from, date_error_to_string(*from_text));
    }
    ASSIGN_OR_RETURN(Date to, date_error_to_string(to_text));
    ASSIGN_OR_RETURN(points, rates::rate_history(*db, home, currency, from, to));
  }
  payloads::Json list = payloads::Json::array();
  for (const rates::RatePoint& p : points) {
    list.push_back(payloads::Json::array({ledger::format_date(p.date), rate_number(p.rate_e9)}));
  }
  return payloads::write(list);
}

}  // namespace tessary::desktop
