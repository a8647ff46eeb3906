// Makes a ledger file for the browser tests, through the real core:
//   tessary_seed_ledger LEDGER NAME=KIND [NAME=KIND ...]
// creates the ledger (when missing) and one top-level account per argument, KIND being an account
// kind word ("checking", "expense" ...), and prints {"NAME":"id",...} on one line.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db.h"
#include "core/ledger_accounts.h"

int main(int argc, char** argv) {
  using namespace tessary;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LEDGER NAME=KIND ...\n", argv[0]);
    return 2;
  }
  auto db = db::open_file(argv[1]);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().display().c_str());
    return 1;
  }
  nlohmann::ordered_json ids = nlohmann::ordered_json::object();
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    auto kind = ledger::parse_account_kind(eq == std::string::npos ? "" : arg.substr(eq + 1));
    if (!kind) {
      std::fprintf(stderr, "not NAME=KIND: %s\n", arg.c_str());
      return 2;
    }
    ledger::NewAccount in;
    in.name = arg.substr(0, eq);
    in.kind = *kind;
    auto made = ledger::create_account(*db, in);
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().display().c_str());
      return 1;
    }
    ids[in.name] = made->id;
  }
  std::printf("%s\n", ids.dump().c_str());
  return 0;
}
