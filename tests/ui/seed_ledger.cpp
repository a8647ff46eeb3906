// Makes a ledger file for the browser tests, through the real core:
//   tessary_seed_ledger LEDGER NAME=KIND [NAME=KIND ...]
// creates the ledger (when missing) and one top-level account per argument, KIND being an account
// kind word ("checking", "expense" ...), and prints {"NAME":"id",...} on one line.
// An argument "+ACCOUNT|DATE|PAYEE|OTHER|AMOUNT" instead adds an entry between two accounts made
// earlier in the same run: AMOUNT minor units to ACCOUNT, the opposite to OTHER, on DATE
// ("YYYY-MM-DD"); an empty PAYEE leaves the entry without one.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db.h"
#include "core/ledger_accounts.h"
#include "core/ledger_transactions.h"

namespace {

// Adds one "+ACCOUNT|DATE|PAYEE|OTHER|AMOUNT" entry; returns the error text, empty on success.
std::string add_entry(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  using namespace tessary;
  std::vector<std::string> parts;
  std::size_t from = 1;
  for (std::size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1) {
    parts.push_back(text.substr(from, bar - from));
  }
  parts.push_back(text.substr(from));
  if (parts.size() != 5 || !ids.contains(parts[0]) || !ids.contains(parts[3])) {
    return "not +ACCOUNT|DATE|PAYEE|OTHER|AMOUNT of accounts made here: " + text;
  }
  auto date = ledger::parse_date(parts[1]);
  if (!date) return date.error().display();
  ledger::TransactionData entry;
  entry.date = *date;
  if (!parts[2].empty()) entry.payee = parts[2];
  std::int64_t amount = 0;
  const std::string& figure = parts[4];
  const auto read = std::from_chars(figure.data(), figure.data() + figure.size(), amount);
  if (read.ec != std::errc{} || read.ptr != figure.data() + figure.size()) return "not an amount: " + figure;
  for (const auto& [name, sign] : {std::pair{parts[0], 1}, std::pair{parts[3], -1}}) {
    ledger::PostingData posting;
    posting.account_id = ids[name].get<std::string>();
    posting.amount = sign * amount;
    entry.postings.push_back(posting);
  }
  auto saved = ledger::save_transaction(db, std::nullopt, entry);
  return saved ? "" : saved.error().display();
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
    if (arg.starts_with('+')) {
      if (const std::string failed = add_entry(*db, ids, arg); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
      }
      continue;
    }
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
