// The open-time backup and memo jobs.
#include "apps/desktop/ledger/open_time.h"

#include <memory>
#include <optional>
#include <utility>

#include "apps/desktop/ledger/backups.h"
#include "apps/desktop/ledger/warmup.h"
#include "core/ledger/balances.h"

namespace tessary::desktop {

namespace {

// Holds a job's registration, taken when the job is queued, until the job has run.
class JobTicket {
 public:
  explicit JobTicket(OpenTimeJobs& jobs) : jobs_(&jobs) {
    if (!jobs.begin()) jobs_ = nullptr;
  }
  JobTicket(JobTicket&& o) noexcept : jobs_(std::exchange(o.jobs_, nullptr)) {}
  JobTicket& operator=(JobTicket&&) = delete;
  ~JobTicket() {
    if (jobs_) jobs_->end();
  }
  bool ok() const { return jobs_ != nullptr; }

 private:
  OpenTimeJobs* jobs_;  // null: not registered (a stop was under way), or moved from
};

// The daily backup on a connection of its own (design note 1). Answers the failure to report, or
// nothing (done, or cut short by a stop).
std::optional<CoreError> back_up(AppState& state, const std::filesystem::path& ledger) {
  auto worker = open_worker_connection(state);
  if (!worker) return worker.error();
  if (!state.open_time_jobs.attach_copy(worker->raw())) return std::nullopt;
  auto done = backup_at_open(*worker, ledger);
  state.open_time_jobs.detach_copy();
  if (done) return std::nullopt;
  if (state.open_time_jobs.stopping()) return std::nullopt;  // interrupted on purpose
  return done.error();
}

// The memos (design note 3). Ends quietly when the ledger was replaced, a stop began, or a step
// failed: what is missing is read on demand.
// `sums_ready` is set once the account list no longer needs to wait (end_memos was called).
void fill_memos(AppState& state, std::uint64_t generation, bool& sums_ready) {
  auto current = [&] { return state.generation.load() == generation && !state.open_time_jobs.stopping(); };
  // The account list's sums: read on a connection of their own, handed over when nothing changed
  // meanwhile, else read on the ledger connection after all.
  std::optional<ledger::internal::MemoMark> mark;
  {
    auto db = lock_ledger(state);
    if (!db || !current()) return;
    auto taken = ledger::internal::memo_mark(**db);
    if (taken) mark = *taken;
  }
  std::optional<ledger::internal::PostingSumsByAccount> sums;
  if (mark) {
    if (auto worker = open_worker_connection(state)) {
      if (auto read = ledger::internal::read_posting_sums(*worker)) sums = std::move(*read);
    }
  }
  std::optional<ledger::internal::DaysWanted> wanted;
  {
    auto db = lock_ledger(state);
    if (!db || !current()) return;
    if (sums) ledger::internal::adopt_posting_sums(**db, *mark, std::move(*sums)).ignore_error();  // else summed below
    // The rest of the list's figures (reconcile dates, investment accounts) are a few indexed reads.
    if (!ledger::account_balances(**db)) return;
    auto days = ledger::internal::days_wanted(**db, kWarmMinLines, std::nullopt);
    if (!days || !*days) return;
    wanted = std::move(**days);
  }
  state.open_time_jobs.end_memos();  // the account list can be answered now
  sums_ready = true;
  if (!current()) return;
  read_register_days(state, *wanted);
}

}  // namespace

void start_open_time_work(AppState& state, Runtime& runtime, const std::filesystem::path& ledger,
                          const LineSink* say) {
  const std::uint64_t generation = state.generation.load();
  std::optional<LineSink> report;
  if (say) report = *say;
  // Registered now rather than when they run, so that a stop in between waits for them too.
  auto backup = std::make_shared<JobTicket>(state.open_time_jobs);
  if (backup->ok()) {
    runtime.spawn_blocking([&state, ledger, report, generation, backup] {
      if (state.generation.load() != generation || state.open_time_jobs.stopping()) return;
      if (auto failed = back_up(state, ledger); failed && report) (*report)("backup failed: " + failed->display());
    });
  }
  auto memos = std::make_shared<JobTicket>(state.open_time_jobs);
  if (memos->ok()) {
    state.open_time_jobs.begin_memos();
    runtime.spawn_blocking([&state, generation, memos] {
      bool sums_ready = false;
      fill_memos(state, generation, sums_ready);
      if (!sums_ready) state.open_time_jobs.end_memos();  // on demand, then
    });
  }
}

void stop_open_time_work(AppState& state) {
  state.open_time_jobs.stop();
  state.open_time_jobs.resume();
}

}  // namespace tessary::desktop
