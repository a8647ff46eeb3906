// The demo ledger command: build_demo_ledger makes a fresh, dated sample ledger beside the
// default ledger and answers its path; the page then opens it for this run only (open_ledger with
// remember false), so the user's own ledger and config.json stay as they are.
//
// The command never takes the open ledger's connection: the build runs on the blocking pool with
// a connection of its own to the new file. Builds run one at a time in the process; the new file
// is created exclusively, so no other build's file or leftover is ever filled twice.
#pragma once

#include <filesystem>
#include <string>

#include "apps/desktop/dispatch.h"

namespace tessary::desktop {

// No arguments. Clears earlier demo files away (core/demo/files.h; never the open ledger's
// files), builds the new demo and answers its full path as a JSON string. Fails with the I/O
// error's text when the demo folder cannot be made, with "a demo ledger is being built already"
// while another build runs, with the new file's creation, open or build error otherwise.
Result<std::string> cmd_build_demo_ledger(Call& call);

// The blocking job: creates `path` exclusively, opens it at the current schema, builds the demo
// for today's local date with the seed 7 and closes the connection, on success and failure
// alike (the file is left for the next build's clean-up). Ok: the path as text. Invalid "a demo
// ledger named {name} exists already" when the name is taken; otherwise the display text of the
// open's or the build's error.
Result<std::string> run_demo_ledger_job(const std::filesystem::path& path);

// The folder of demo ledgers: the default ledger's folder, "." when it has none.
std::filesystem::path demo_folder();

}  // namespace tessary::desktop
