// The registry of start-up repairs.
//
// The fixed order, with the steps whose subsystems have not landed yet kept as placeholders so
// that each joins in its place:
//   1 starter categories           category tree           registered below
//   2 bank links' home             bank sync               registered below
//   3 waiting downloads            bank sync               registered below
//   4 phone outbox                 phone pack              registered below (synced ledgers only)
//   5 foreign split categories     foreign splits          registered below
//   6 relabeled currencies         accounts                registered below
//   6a revaluation after step 6    rates                   inside step 6: runs only when 6 counted
//   7 demo link accounts           bank links              registered below (not on a demo ledger)
//   8 split pairs, 8a exchanges    investments             registered below
//   9 phone entries revalued       phone pack              registered below
//   10 reinvestments               OFX and CSV import      registered below
//   11 queued reinvestments        OFX and CSV import      registered below
#include "apps/desktop/ledger/repairs.h"

#include <array>
#include <cstdio>

#include "apps/desktop/ledger/open.h"
#include "apps/desktop/payloads/json.h"
#include "core/category_tree/tree.h"
#include "core/connect/home.h"
#include "core/connect/refresh.h"
#include "core/connect/reinvest.h"
#include "core/connect/simplefin/sync.h"
#include "core/demo/marker.h"
#include "core/foreign_split/split.h"
#include "core/ledger/accounts.h"
#include "core/ledger/share_moves.h"
#include "core/mobile/outbox.h"
#include "core/rates/exchange.h"

namespace tessary::desktop {

void write_stderr_line(const std::string& line) {
  std::string whole = line + "\n";
  // One write per line so that lines of two threads never interleave; a failure is ignored.
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

namespace {

// Step 1: a new ledger gets the starter categories once.
void repair_starter_categories(const RepairRun& run) {
  auto made = category_tree::seed_starter_categories(run.db);
  if (!made) {
    run.say("starter categories not made: " + made.error().display());
    return;
  }
  if (*made != 0) run.say("categories: " + std::to_string(*made) + " starter categories made");
}

// Step 4: the entries the phone left beside a synced ledger join the review queue. The outbox is
// beside the synced file itself; a ledger opened in place has no phone.
// A pass whose files were all dealt with before says nothing.
void take_in_phone_outbox(const RepairRun& run) {
  if (!uses_working_copy(run.ledger_path, run.working_path)) return;
  const mobile::OutboxReport report = mobile::process_outbox(run.db, run.ledger_path.parent_path());
  if (report.not_read) {
    run.say("phone: outbox not read: " + *report.not_read);
    return;
  }
  if (report.taken == 0 && report.deleted == 0 && report.failures.empty() && report.left_in_register.empty()) return;
  auto quoted_list = [](const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) out += (out.size() > 1 ? ", " : "") + payloads::quote_debug(item);
    return out + "]";
  };
  run.say("phone: " + std::to_string(report.taken) + " taken in, " + std::to_string(report.deleted) +
          " deleted on the phone, " + std::to_string(report.failures.size()) + " failed " +
          quoted_list(report.failures) + ", deleted after Accept (left in the register) " +
          quoted_list(report.left_in_register));
}

// Step 5: foreign-currency transactions booked at an implausible rate are split again, once.
void repair_foreign_split_categories(const RepairRun& run) {
  auto split = foreign_split::repair_split_categories(run.db);
  if (!split) {
    run.say("foreign splits not revalued: " + split.error().display());
    return;
  }
  if (!split->empty()) run.say("foreign splits revalued: " + std::to_string(split->size()));
}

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
  // Step 6a: the relabelled postings need home amounts at their new currency's rates.
  auto revalued = rates::revalue_all(run.db);
  if (!revalued) run.say("relabeled accounts not revalued: " + revalued.error().display());
}

// Step 8: share moves booked in two halves by downloads become one split, and exchanged shares
// get the cost of the shares they replaced; the exchanges only after the split pairs succeeded.
void repair_share_moves(const RepairRun& run) {
  auto pairs = ledger::repair_split_pairs(run.db);
  if (!pairs) {
    run.say("share moves not tidied: " + pairs.error().display());
    return;
  }
  auto exchanges = ledger::repair_exchange_moves(run.db);
  if (!exchanges) {
    run.say("share moves not tidied: " + exchanges.error().display());
    return;
  }
  if (*pairs != 0 || *exchanges != 0) {
    run.say("share moves: " + std::to_string(*pairs) + " split pairs merged, " + std::to_string(*exchanges) +
            " exchanges given their cost");
  }
}

// Step 9: the phone's booked entries get home amounts at the rates known now.
void revalue_phone_transactions(const RepairRun& run) {
  auto revalued = mobile::revalue_phone_entries(run.db);
  if (!revalued) {
    run.say("phone entries not revalued: " + revalued.error().display());
    return;
  }
  if (*revalued == 1) run.say("revalued 1 phone entry");
  if (*revalued > 1) run.say("revalued " + std::to_string(*revalued) + " phone entries");
}

// Step 10: booked reinvestments whose dividend was also booked become purchases, and share-less
// copies of a booked purchase go.
void repair_reinvestments(const RepairRun& run) {
  auto counts = connect::reinvest::repair_transactions(run.db);
  if (!counts) {
    run.say("reinvestments not repaired: " + counts.error().display());
    return;
  }
  if (counts->purchases != 0 || counts->removed != 0) {
    run.say("reinvestments: " + std::to_string(counts->purchases) + " made purchases, " +
            std::to_string(counts->removed) + " shareless copies deleted");
  }
}

// Step 11: the same tidy-up for the investment items waiting in the review queue.
void settle_queued_reinvestments(const RepairRun& run) {
  auto counts = connect::reinvest::settle_pending(run.db);
  if (!counts) {
    run.say("queued reinvestments not tidied: " + counts.error().display());
    return;
  }
  if (counts->purchases != 0 || counts->removed != 0) {
    run.say("queued reinvestments: " + std::to_string(counts->purchases) + " made purchases, " +
            std::to_string(counts->removed) + " shareless copies dropped");
  }
}

// A ledger holding bank downloads becomes the home of this computer's links.
void claim_bank_link_home(const RepairRun& run) {
  auto claimed = connect::claim_home_if_bank_data(run.db);
  if (!claimed.ok()) {
    run.say("bank links' home not settled: " + claimed.error().display());
  } else if (*claimed) {
    run.say("bank links: this ledger is their home");
  }
}

// The waiting downloads follow what changed in the register since the last run.
void realign_waiting_downloads(const RepairRun& run) {
  auto realigned = connect::refresh_after_sync(run.db);
  if (!realigned.ok()) run.say("waiting downloads: " + realigned.error().display());
}

// The Bridge's demonstration accounts belong in the demo ledger only.
void remove_simplefin_demo_accounts(const RepairRun& run) {
  if (demo::is_demo(run.db)) return;
  auto removed = connect::simplefin::remove_demo_accounts(run.db);
  if (removed.ok() && *removed > 0) {
    run.say("simplefin: " + std::to_string(*removed) + " demo accounts taken off the link list");
  }
}

constexpr std::array<StartupRepair, 11> kRepairs = {{
    {"starter_categories", &repair_starter_categories},
    {"bank_link_home", &claim_bank_link_home},
    {"waiting_downloads", &realign_waiting_downloads},
    {"phone_outbox", &take_in_phone_outbox},
    {"foreign_split_categories", &repair_foreign_split_categories},
    {"relabeled_currency", &repair_relabeled_currency},
    {"simplefin_demo_accounts", &remove_simplefin_demo_accounts},
    {"share_moves", &repair_share_moves},
    {"phone_entries_revalued", &revalue_phone_transactions},
    {"reinvestments", &repair_reinvestments},
    {"queued_reinvestments", &settle_queued_reinvestments},
}};

}  // namespace

std::span<const StartupRepair> startup_repairs() { return kRepairs; }

void run_startup_repairs(const RepairRun& run) {
  for (const StartupRepair& repair : kRepairs) repair.run(run);
}

}  // namespace tessary::desktop
