// The retirement planner's commands; see commands/retirement.h.
#include "apps/desktop/commands/retirement.h"

#include <algorithm>
#include <iostream>
#include <thread>

#include "apps/desktop/payloads/retire.h"
#include "core/retire/income.h"
#include "core/retire/plan.h"
#include "core/retire/points.h"
#include "core/retire/settings.h"
#include "core/retire/streams.h"
#include "core/retire/treatments.h"

namespace tessary::desktop {

Result<std::string> cmd_set_retirement_settings(Call& call) {
  ASSIGN_OR_RETURN(retire::Settings settings, call.args.record<retire::Settings>("settings"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(retire::set_settings(*db, settings));
  }
  return payloads::write_null();
}

Result<std::string> cmd_set_treatment(Call& call) {
  ASSIGN_OR_RETURN(retire::AccountTreatment treatment, call.args.record<retire::AccountTreatment>("treatment"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(retire::save_treatment(*db, treatment, ledger::today_local()));
  }
  return payloads::write_null();
}

Result<std::string> cmd_save_stream(Call& call) {
  ASSIGN_OR_RETURN(retire::Stream stream, call.args.record<retire::Stream>("stream"));
  retire::Stream saved;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(saved, retire::save_stream_and_point(*db, stream, ledger::today_local()));
  }
  return payloads::write(saved);
}

Result<std::string> cmd_delete_stream(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(retire::delete_stream(*db, id));
  }
  return payloads::write_null();
}

Result<std::string> cmd_retirement_plan(Call& call) {
  retire::RetirementPlan plan;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(plan, retire::project_plan(*db, ledger::today_local()));
  }
  return payloads::write(plan);
}

Result<std::string> cmd_income_series(Call& call) {
  retire::IncomeSeries series;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(series, retire::income_series(*db, ledger::today_local()));
  }
  return payloads::write(series);
}

// The resources series and the history read the postings of long spans (the monthly totals of
// the whole ledger, every posting of up to forty years) in at most this many parts side by side,
// each on a connection of its own: on one core each read takes well over a second at a million
// transactions.
constexpr std::size_t kSideReaders = 4;

namespace {

// As many parts as cores, up to kSideReaders.
reports::SideReaders retirement_side_readers(AppState& state) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return side_readers(state, std::min(kSideReaders, cores));
}

}  // namespace

Result<retire::ResourcesSeries> run_resources_series_job(std::shared_ptr<WorkerConnection> worker,
                                                         const reports::SideReaders& side) {
  auto out = retire::resources_series(*worker, ledger::today_local(), side);
  worker.reset();
  return out;
}

Result<std::string> cmd_resources_series(Call& call) {
  ASSIGN_OR_RETURN(auto worker, open_worker_connection(call.context.state));
  // The job owns the connection, so that it is closed when the job ends, whatever its outcome.
  auto shared = std::make_shared<WorkerConnection>(std::move(worker));
  ASSIGN_OR_RETURN(auto series, call.context.runtime.run_blocking<retire::ResourcesSeries>(
                                    [shared = std::move(shared), side = retirement_side_readers(call.context.state)]() mutable {
                                      return run_resources_series_job(std::move(shared), side);
                                    }));
  return payloads::write(series);
}

Result<benchmark::BenchmarkLevels> run_index_history_fetch_job(Date today) {
  return benchmark::fetch_levels(today);
}

Result<std::vector<cpi::CpiRow>> run_cpi_fetch_job(std::int32_t first_year, std::int32_t last_year) {
  return cpi::fetch_cpi_series(first_year, last_year);
}

Result<retire::RetirementHistory> run_retirement_history_job(std::shared_ptr<WorkerConnection> worker, Date today,
                                                             std::uint32_t years, const reports::SideReaders& side) {
  auto out = retire::history(*worker, today, years, side);
  worker.reset();
  return out;
}

Result<std::string> cmd_retirement_history(Call& call) {
  ASSIGN_OR_RETURN(std::uint32_t years, call.args.u32("years"));
  const Date today = ledger::today_local();
  bool cpi_done = false, bench_done = false;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(cpi_done, cpi::fetched_on(*db, today));
    ASSIGN_OR_RETURN(bench_done, benchmark::levels_fetched_on(*db, today));
  }
  // The downloads run one after the other and hold no lock; a failure only leaves what is stored.
  std::optional<benchmark::BenchmarkLevels> levels;
  if (!bench_done) {
    auto fetched = call.context.runtime.run_blocking<benchmark::BenchmarkLevels>(
        [today]() { return run_index_history_fetch_job(today); });
    if (fetched) {
      levels = std::move(*fetched);
    } else {
      std::cerr << "bench: " << fetched.error().display() << std::endl;
    }
  }
  std::optional<std::vector<cpi::CpiRow>> rows;
  if (!cpi_done) {
    const auto [first, last] = retire::cpi_span(today, years);
    auto fetched = call.context.runtime.run_blocking<std::vector<cpi::CpiRow>>(
        [first = first, last = last]() { return run_cpi_fetch_job(first, last); });
    if (fetched) {
      rows = std::move(*fetched);
    } else {
      std::cerr << "cpi: " << fetched.error().display() << std::endl;
    }
  }
  if (levels || rows) {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    if (rows) TRY(cpi::store_download(*db, *rows, today));
    if (levels) TRY(benchmark::save_levels(*db, *levels));
  }
  const std::uint32_t clamped = std::clamp<std::uint32_t>(years, 1, retire::kMaxHistoryYears);
  ASSIGN_OR_RETURN(auto worker, open_worker_connection(call.context.state));
  auto shared = std::make_shared<WorkerConnection>(std::move(worker));
  ASSIGN_OR_RETURN(auto history, call.context.runtime.run_blocking<retire::RetirementHistory>(
                                     [shared = std::move(shared), today, clamped,
                                      side = retirement_side_readers(call.context.state)]() mutable {
                                       return run_retirement_history_job(std::move(shared), today, clamped, side);
                                     }));
  return payloads::write(history);
}

Result<std::string> cmd_set_income_point(Call& call) {
  ASSIGN_OR_RETURN(retire::NewIncomePoint point, call.args.record<retire::NewIncomePoint>("point"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(retire::set_income_point(*db, point));
  }
  return payloads::write_null();
}

Result<std::string> cmd_delete_income_point(Call& call) {
  ASSIGN_OR_RETURN(std::string kind, call.args.text("sourceKind"));
  ASSIGN_OR_RETURN(std::string id, call.args.text("sourceId"));
  ASSIGN_OR_RETURN(std::string part, call.args.text("part"));
  ASSIGN_OR_RETURN(std::string as_of_text, call.args.text("asOf"));
  auto as_of = payloads::parse_ymd(as_of_text);
  if (auto* failure = std::get_if<payloads::DateFailure>(&as_of)) {
    return CoreError::invalid(std::string(payloads::date_failure_text(*failure)));
  }
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(retire::delete_income_point(*db, kind, id, part, std::get<Date>(as_of)));
  }
  return payloads::write_null();
}

Result<std::string> cmd_income_points(Call& call) {
  ASSIGN_OR_RETURN(std::optional<std::string> kind, call.args.opt_text("sourceKind"));
  ASSIGN_OR_RETURN(std::optional<std::string> id, call.args.opt_text("sourceId"));
  std::vector<retire::IncomePoint> points;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(points, retire::list_income_points(*db, kind, id));
  }
  return payloads::write(points);
}

}  // namespace tessary::desktop
