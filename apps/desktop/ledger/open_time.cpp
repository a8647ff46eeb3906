// The open-time backup and memo jobs.
#include "apps/desktop/ledger/open_time.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "apps/desktop/ledger/backups.h"
#include "apps/desktop/ledger/warmup.h"
#include "core/invest/lots.h"
#include "core/ledger/balances.h"
#include "core/reports/side_reads.h"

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
// nothing when it is done.
std::optional<CoreError> back_up(AppState& state, const std::filesystem::path& ledger) {
  auto worker = open_worker_connection(state);
  if (!worker) return worker.error();
  auto done = backup_at_open(*worker, ledger);
  if (done) return std::nullopt;
  return done.error();
}

// What the account list would otherwise read on the ledger connection under its lock, read
// beforehand on connections of their own, side by side (design note 3).
struct ReadAhead {
  std::optional<ledger::internal::PostingSumsByAccount> sums;  // every account's sums
  std::vector<std::optional<std::vector<invest::internal::TradeRow>>> trades;  // by wanted account
  std::vector<std::optional<ledger::internal::InvestmentCash>> cash;  // the same accounts' cash side
};

// Investment accounts' trades are read in at most this many parts, beside the sums' parts: each
// reads an even range of the transactions table (a quarter of a million transactions of a ledger of
// decades, some fifty milliseconds) with a few accounts' share postings.
constexpr std::size_t kTradeReaders = 4;
// The sums are read in at most this many parts, each on a thread and connection of its own:
// reading every posting takes most of a second on one core for a ledger of decades, and the parts
// are even (split by key, so that one account of most of the postings is shared out too).
constexpr std::size_t kSumReaders = 4;
// The fewest parts of the whole read-ahead, sums and trades together, however busy the machine.
// The scheduler shares a busy core among threads, not programs: a read of two parts gets twice
// the time of a read of one beside other programs' work, and the sums on a single part took
// 0.6 s or more, alone longer than the trades' parts and their matching together.
constexpr std::size_t kFewestReadAheadParts = 4;

// The machine's processor time from the first line of /proc/stat, in clock ticks.
struct CpuTimes {
  std::uint64_t busy = 0;   // user, system, interrupts and steal: work at any but the lowest
                            // priorities of the scheduler's weights
  std::uint64_t total = 0;  // all of it, idle and niced work included
};

std::optional<CpuTimes> read_cpu_times() {
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (f == nullptr) return std::nullopt;
  unsigned long long t[8] = {};  // user nice system idle iowait irq softirq steal
  const int read = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &t[0], &t[1], &t[2], &t[3], &t[4],
                               &t[5], &t[6], &t[7]);
  std::fclose(f);
  if (read != 8) return std::nullopt;
  CpuTimes times;
  times.busy = t[0] + t[2] + t[5] + t[6] + t[7];
  for (unsigned long long v : t) times.total += v;
  return times;
}

// The processor times when the program started, then when the parts were last counted: the
// window over which the cores' use is judged.
std::mutex cpu_window_mutex;
std::optional<CpuTimes> cpu_window_start = read_cpu_times();  // guarded by cpu_window_mutex

// The number of cores that work of ordinary priority used over the window since the last call,
// or none when the window is too short to tell (under two ticks a core: the kernel counts the
// ticks of idle cores lazily, so a fifth of a second may show only five a core) or /proc/stat is
// missing.
std::optional<double> cores_in_use(unsigned cores) {
  std::optional<CpuTimes> now = read_cpu_times();
  std::lock_guard hold(cpu_window_mutex);
  const std::optional<CpuTimes> start = std::exchange(cpu_window_start, now);
  if (!now || !start || now->total < start->total + 2ull * cores) return std::nullopt;
  return static_cast<double>(cores) * static_cast<double>(now->busy - start->busy) /
         static_cast<double>(now->total - start->total);
}

// The parts of the read-ahead: the sums' and the trades' read at the same time and compete for
// the same cores, so one count of idle cores is shared between them.
struct ReadAheadParts {
  std::size_t sums = 1;    // at most kSumReaders
  std::size_t trades = 1;  // at most kTradeReaders; unused when no account's trades are read
};

// As many parts as there are idle cores, at least kFewestReadAheadParts, shared evenly between the
// sums and the trades when there are trades to read (more than eight are not used). Cores that run only niced work (a build's
// tests, an indexer) count as idle: such work yields them to ours, which the load average,
// counting every runnable process alike, does not show; it is used only when the processor times
// cannot tell.
ReadAheadParts read_ahead_parts(bool with_trades) {
  std::size_t all = kFewestReadAheadParts;  // the parts of both reads together
  if (const unsigned cores = std::thread::hardware_concurrency(); cores > 0) {
    std::optional<double> busy = cores_in_use(cores);
    double load = 0;
    if (!busy && getloadavg(&load, 1) == 1) busy = load;
    if (busy && *busy < cores) all = std::max(all, static_cast<std::size_t>(static_cast<double>(cores) - *busy));
  }
  ReadAheadParts parts;
  if (!with_trades) {
    parts.sums = std::min(kSumReaders, all);
    return parts;
  }
  // An odd part goes to the trades: their parts are followed by a step on one thread.
  parts.sums = std::min(kSumReaders, all / 2);
  parts.trades = std::min(kTradeReaders, all - parts.sums);
  return parts;
}

// Every account's sums, read in parts side by side (design note 3); on the single read when the
// parts cannot be had or added exactly. None when no connection opens or the read fails.
std::optional<ledger::internal::PostingSumsByAccount> read_sums_in_parts(AppState& state, std::size_t parts) {
  auto first = open_side_reader(state);
  if (!first) return std::nullopt;
  auto single = [&]() -> std::optional<ledger::internal::PostingSumsByAccount> {
    auto read = ledger::internal::read_posting_sums(*first);
    if (!read) return std::nullopt;
    return std::move(*read);
  };
  auto ranges = ledger::internal::split_posting_sums(*first, parts);
  if (!ranges) return single();
  // A part read on another connection that did not open, or failed there, is read again on
  // `first`; a stop fails the parts left, and with them the read.
  std::vector<ledger::internal::SumsPart> read(ranges->size());
  auto same = reports::read_side_by_side(*first, side_readers(state, ranges->size()), ranges->size(),
                                         [&](db::LedgerDb& db, std::size_t i) -> Result<void> {
    if (state.open_time_jobs.stopping()) return CoreError::db("the ledger is closing");
    ASSIGN_OR_RETURN(read[i], ledger::internal::read_posting_sums_part(db, (*ranges)[i]));
    return Ok();
  });
  if (state.open_time_jobs.stopping()) return std::nullopt;
  if (!same || !*same) return single();
  auto added = ledger::internal::add_posting_sums(*first, read);
  if (!added || !*added) return single();
  return std::move(**added);
}

// The investment accounts' trade rows and cash side, by account.
struct TradesRead {
  std::vector<std::optional<std::vector<invest::internal::TradeRow>>> trades;
  std::vector<std::optional<ledger::internal::InvestmentCash>> cash;
};

// The trade rows and cash side of `accounts`, read in parts side by side (design note 3). What
// is missing (no connection opened, a read failed, the parts did not see one state) is read on
// demand.
TradesRead read_trades_in_parts(AppState& state, const std::vector<std::string>& accounts, std::size_t parts) {
  TradesRead out;
  out.trades.resize(accounts.size());
  out.cash.resize(accounts.size());
  if (accounts.empty()) return out;
  auto first = open_side_reader(state);
  if (!first) return out;
  // The steps on `first` lie outside the parts' window of one state: the mark is taken around all.
  auto before = ledger::internal::memo_mark(*first);
  if (!before || !*before) return out;
  auto read = invest::internal::start_trade_read(*first, accounts, parts);
  if (!read) return out;
  std::vector<std::optional<ledger::internal::InvestmentCash>> cash(accounts.size());
  auto same = reports::read_side_by_side(*first, side_readers(state, read->parts), read->parts,
                                         [&](db::LedgerDb& db, std::size_t i) -> Result<void> {
    if (state.open_time_jobs.stopping()) return CoreError::db("the ledger is closing");
    TRY(invest::internal::read_trade_part(db, i, *read));
    // The cash side reads every posting row of the account as well; it goes with the account's
    // share postings, and one that fails is read on demand.
    for (std::size_t j = 0; j < accounts.size(); ++j) {
      if (read->account_part[j] != i) continue;
      auto read_cash = ledger::internal::read_investment_cash(db, accounts[j]);
      cash[j] = read_cash ? std::optional(*read_cash) : std::nullopt;
    }
    return Ok();
  });
  if (!same || !*same || state.open_time_jobs.stopping()) return out;
  auto rows = invest::internal::finish_trade_read(*first, std::move(*read));
  auto after = ledger::internal::memo_mark(*first);
  if (!rows || !after || *after != *before) return out;
  for (std::size_t j = 0; j < accounts.size(); ++j) out.trades[j] = std::move((*rows)[j]);
  out.cash = std::move(cash);
  return out;
}

ReadAhead read_ahead(AppState& state, bool want_sums, const std::vector<std::string>& trade_accounts) {
  ReadAhead out;
  const ReadAheadParts parts = read_ahead_parts(!trade_accounts.empty());
  {
    std::jthread trades([&] {
      TradesRead read = read_trades_in_parts(state, trade_accounts, parts.trades);
      out.trades = std::move(read.trades);
      out.cash = std::move(read.cash);
    });
    if (want_sums) out.sums = read_sums_in_parts(state, parts.sums);
  }  // the trades' reader ends here
  return out;
}

// The memos (design note 3). Ends quietly when the ledger was replaced, a stop began, or a step
// failed: what is missing is read on demand.
// `sums_ready` is set once the account list no longer needs to wait (end_memos was called).
void fill_memos(AppState& state, std::uint64_t generation, bool& sums_ready) {
  auto current = [&] { return state.generation.load() == generation && !state.open_time_jobs.stopping(); };
  // The account list's sums and the investment accounts' trades: read on connections of their
  // own, handed over when nothing changed meanwhile, else read on the ledger connection after all.
  std::optional<ledger::internal::MemoMark> mark;
  std::optional<invest::internal::TradesWanted> trades;
  {
    auto db = lock_ledger(state);
    if (!db || !current()) return;
    if (auto taken = ledger::internal::memo_mark(**db)) mark = *taken;
    if (auto taken = invest::internal::trades_wanted(**db)) trades = std::move(*taken);
  }
  ReadAhead read = read_ahead(state, mark.has_value(), trades ? trades->accounts : std::vector<std::string>{});
  std::optional<ledger::internal::DaysWanted> wanted;
  {
    auto db = lock_ledger(state);
    if (!db || !current()) return;
    if (read.sums) ledger::internal::adopt_posting_sums(**db, *mark, std::move(*read.sums)).ignore_error();  // else summed below
    for (std::size_t i = 0; mark && trades && i < read.cash.size(); ++i) {
      if (!read.cash[i]) continue;  // read below
      auto kept = ledger::internal::adopt_investment_cash(**db, *mark, trades->accounts[i], *read.cash[i]);
      if (!kept || !*kept) break;  // the ledger changed: the rest are stale as well
    }
    for (std::size_t i = 0; trades && i < read.trades.size(); ++i) {
      if (!read.trades[i]) continue;  // read below
      auto kept = invest::internal::adopt_trade_rows(**db, trades->mark, trades->accounts[i], std::move(*read.trades[i]));
      if (!kept || !*kept) break;  // the ledger changed: the rest are stale as well
    }
    // The rest of the list's figures (reconcile dates, investment cash) are indexed reads.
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
      // A stop waits for this job and lets it run (design note 2); only another ledger in its
      // place means there is nothing left to copy.
      if (state.generation.load() != generation) return;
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
