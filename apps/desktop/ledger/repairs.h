// The start-up repairs: small fixes and tidy-ups of the feature subsystems that run on every
// opening of a ledger for work, in one fixed order, each reporting what it changed or why it
// failed as one line on standard error. None of them stops the opening.
//
// The registry is the table in ledger/repairs.cpp. A subsystem joins it by putting its step in its
// place in the order (the order is part of the behaviour: later steps rely on earlier ones, as
// the revaluation relies on the relabeled currencies).
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/db/connection.h"

namespace tessary::desktop {

// Where the lines of opening and closing go; the program writes them to standard error.
using LineSink = std::function<void(const std::string& line)>;
// Writes one whole line to standard error; a failed write is ignored.
void write_stderr_line(const std::string& line);

// What one repair step gets.
struct RepairRun {
  db::LedgerDb& db;                          // the new connection
  const std::filesystem::path& ledger_path;  // the chosen ledger file
  const std::filesystem::path& working_path; // the file `db` has open
  const LineSink& say;                       // one call per line
};

// One registered step.
struct StartupRepair {
  std::string_view name;             // a short name for tests and traces
  void (*run)(const RepairRun& run); // does the work and says its lines; never fails the open
};

// The registered steps in their fixed order.
std::span<const StartupRepair> startup_repairs();

// Runs every registered step in order on the connection.
void run_startup_repairs(const RepairRun& run);

}  // namespace tessary::desktop
