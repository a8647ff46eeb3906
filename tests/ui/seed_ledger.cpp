// Makes a ledger file for the browser tests, through the real core:
//   tessary_seed_ledger LEDGER NAME=KIND[:CURRENCY] ... [@rate=CURRENCY:RATE_E9:YYYY-MM-DD ...]
// creates the ledger (when missing) and one top-level account per NAME argument, KIND being an
// account kind word ("checking", "expense" ...) and CURRENCY its currency code (the home currency
// when left out), stores each @rate as the home currency's rate to CURRENCY on that day (units
// per home unit times 10^9), and prints {"NAME":"id",...} on one line.
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db.h"
#include "core/ledger_accounts.h"

namespace {

// Stores "CURRENCY:RATE_E9:YYYY-MM-DD" as the home currency's rate to CURRENCY on that day.
// Returns false after printing why it could not.
bool store_rate(tessary::db::LedgerDb& db, const std::string& text) {
  const auto first = text.find(':');
  const auto second = text.find(':', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) {
    std::fprintf(stderr, "not @rate=CURRENCY:RATE_E9:DATE: %s\n", text.c_str());
    return false;
  }
  auto home = tessary::ledger::home_currency(db);
  if (!home) {
    std::fprintf(stderr, "%s\n", home.error().display().c_str());
    return false;
  }
  auto stored = db.execute("INSERT INTO rates(base, quote, date, rate_e9) VALUES (?1, ?2, ?3, ?4)", *home,
                           text.substr(0, first), text.substr(second + 1),
                           static_cast<std::int64_t>(std::stoll(text.substr(first + 1, second - first - 1))));
  if (!stored) {
    std::fprintf(stderr, "%s\n", stored.error().display().c_str());
    return false;
  }
  return true;
}

}  // namespace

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
    if (arg.rfind("@rate=", 0) == 0) {
      if (!store_rate(*db, arg.substr(6))) return 1;
      continue;
    }
    const auto eq = arg.find('=');
    const std::string kind_text = eq == std::string::npos ? "" : arg.substr(eq + 1);
    const auto colon = kind_text.find(':');
    auto kind = ledger::parse_account_kind(kind_text.substr(0, colon));
    if (!kind) {
      std::fprintf(stderr, "not NAME=KIND: %s\n", arg.c_str());
      return 2;
    }
    ledger::NewAccount in;
    in.name = arg.substr(0, eq);
    in.kind = *kind;
    if (colon != std::string::npos) in.currency = kind_text.substr(colon + 1);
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
