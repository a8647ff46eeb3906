// Price commands of commands/prices.h.
#include "apps/desktop/commands/prices.h"

#include <memory>
#include <optional>

#include "apps/desktop/payloads/prices.h"
#include "core/prices/store.h"
#include "core/treasury/symbols.h"

namespace tessary::desktop {

namespace {

using Run = Result<std::vector<prices::PriceUpdate>> (*)(db::LedgerDb&, const prices::QuoteService&);

Result<std::vector<prices::PriceUpdate>> run_on_worker(WorkerConnection worker, const prices::QuoteService& service,
                                                       Run run) {
  // Moved into a local so the connection closes here, before the job reports, also on failure.
  WorkerConnection connection(std::move(worker));
  return run(connection, service);
}

// Both update commands: a worker connection opened on the command task, moved into the job.
Result<std::string> update_command(Call& call, Run run) {
  ASSIGN_OR_RETURN(WorkerConnection worker, open_worker_connection(call.context.state));
  // A job must be copyable to queue; the connection is not, so the job shares a holder of it.
  auto holder = std::make_shared<std::optional<WorkerConnection>>(std::move(worker));
  const prices::QuoteService service = prices::quote_service();
  ASSIGN_OR_RETURN(std::vector<prices::PriceUpdate> updates,
                   call.context.runtime.run_blocking<std::vector<prices::PriceUpdate>>(
                       [holder, service, run]() -> Result<std::vector<prices::PriceUpdate>> {
                         WorkerConnection connection(std::move(**holder));
                         holder->reset();
                         return run_on_worker(std::move(connection), service, run);
                       }));
  return payloads::write(updates);
}

struct Span {
  Date from;
  Date to;
};

// "from" then "to"; the first that does not read fails with the date reader's text alone.
Result<Span> read_span(const std::string& from, const std::string& to) {
  ASSIGN_OR_RETURN(Date first, date_error_to_string(from));
  ASSIGN_OR_RETURN(Date last, date_error_to_string(to));
  return Span{first, last};
}

}  // namespace

Result<std::vector<prices::PriceUpdate>> run_update_prices_job(WorkerConnection worker,
                                                               const prices::QuoteService& service) {
  return run_on_worker(std::move(worker), service, &prices::update_prices);
}

Result<std::vector<prices::PriceUpdate>> run_update_missing_prices_job(WorkerConnection worker,
                                                                       const prices::QuoteService& service) {
  return run_on_worker(std::move(worker), service, &prices::update_missing_prices);
}

Result<std::string> cmd_update_prices(Call& call) { return update_command(call, &prices::update_prices); }

Result<std::string> cmd_update_missing_prices(Call& call) {
  return update_command(call, &prices::update_missing_prices);
}

Result<std::string> cmd_price_history(Call& call) {
  ASSIGN_OR_RETURN(std::string security_id, call.args.text("securityId"));
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string to, call.args.text("to"));
  std::vector<prices::PricePoint> points;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(Span span, read_span(from, to));
    ASSIGN_OR_RETURN(points, prices::price_history(*db, security_id, span.from, span.to));
  }
  return payloads::write(points);
}

Result<std::string> cmd_fetch_price_history(Call& call) {
  ASSIGN_OR_RETURN(std::string security_id, call.args.text("securityId"));
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string to, call.args.text("to"));
  ASSIGN_OR_RETURN(Span span, read_span(from, to));
  std::string symbol;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(symbol, prices::quote_symbol(*db, security_id));
  }
  // Treasury securities are priced from the Treasury's own tables, never from the quote service.
  if (treasury::parse_treasury_symbol(symbol)) {
    return payloads::write(prices::StoredHistory{symbol, 0, false});
  }
  const prices::QuoteService service = prices::quote_service();
  ASSIGN_OR_RETURN(prices::FetchedHistory history,
                   call.context.runtime.run_blocking<prices::FetchedHistory>(
                       [service, symbol, span] { return prices::fetch_history(service, symbol, span.from, span.to); }));
  prices::StoredHistory stored;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(stored, prices::store_history(*db, security_id, symbol, history));
  }
  return payloads::write(stored);
}

Result<std::string> cmd_quote_history(Call& call) {
  ASSIGN_OR_RETURN(std::string symbol, call.args.text("symbol"));
  ASSIGN_OR_RETURN(std::string from, call.args.text("from"));
  ASSIGN_OR_RETURN(std::string to, call.args.text("to"));
  ASSIGN_OR_RETURN(Span span, read_span(from, to));
  const prices::QuoteService service = prices::quote_service();
  ASSIGN_OR_RETURN(prices::FetchedHistory history,
                   call.context.runtime.run_blocking<prices::FetchedHistory>(
                       [service, symbol, span] { return prices::fetch_history(service, symbol, span.from, span.to); }));
  return payloads::write(history);
}

Result<std::string> cmd_forget_fetched_prices(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  std::uint64_t deleted = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(deleted, prices::forget_fetched_prices(*db, id));
  }
  return payloads::write(payloads::Json(deleted));
}

}  // namespace tessary::desktop
