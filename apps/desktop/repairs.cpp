// The registry of start-up repairs.
//
// The fixed order, with the steps whose subsystems have not landed yet kept as placeholders so
// that each joins in its place:
//   1 starter categories           category tree           (to come)
//   2 bank links' home             bank sync               (to come)
//   3 waiting downloads            bank sync               (to come)
//   4 phone outbox                 phone pack              (to come; synced ledgers only)
//   5 foreign split categories     foreign splits          (to come)
//   6 relabeled currencies         accounts                registered below
//   6a revaluation after step 6    rates                   (to come: runs only when 6 counted)
//   7 demo link accounts           bank links              (to come; not on a demo ledger)
//   8 split pairs, 8a exchanges    investments             (to come)
//   9 phone entries revalued       phone pack              (to come)
//   10 reinvestments               OFX and CSV import      (to come)
//   11 queued reinvestments        OFX and CSV import      (to come)
#include "apps/desktop/repairs.h"

#include <array>
#include <cstdio>

#include "core/ledger_accounts.h"

namespace tessary::desktop {

void write_stderr_line(const std::string& line) {
  std::string whole = line + "\n";
  // One write per line so that lines of two threads never interleave; a failure is ignored.
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

namespace {

// Step 6: postings of balance-sheet accounts kept in a foreign currency get that currency. It
// runs in a savepoint so that a failure half-way leaves the ledger as it was, unmarked, to be
// tried again at the next opening.
void repair_relabeled_currency(const RepairRun& run) {
  auto changed = db::with_savepoint(run.db, "repair_relabel",
                                    [&]() { return ledger::repair_relabeled_currency(run.db); });
  if (!changed) {
    run.say("relabeled accounts not repaired: " + changed.error().display());
    return;
  }
  if (*changed == 0) return;
  run.say("relabeled accounts: " + std::to_string(*changed) + " postings given their currency");
}

constexpr std::array<StartupRepair, 1> kRepairs = {{
    {"relabeled_currency", &repair_relabeled_currency},
}};

}  // namespace

std::span<const StartupRepair> startup_repairs() { return kRepairs; }

void run_startup_repairs(const RepairRun& run) {
  for (const StartupRepair& repair : kRepairs) repair.run(run);
}

}  // namespace tessary::desktop
