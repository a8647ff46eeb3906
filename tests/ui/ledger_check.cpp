// Reads a ledger file left behind by a killed program, through the real engine, and prints what
// the kill test compares with what its client saw acknowledged, as one JSON line:
//   {"integrity": "ok" or the engine's findings joined by "; ",
//    "unbalanced": [ids of transactions whose postings do not sum to zero],
//    "transactions": {id: {"memo": text or null, "postings": [[id, account_id, amount, status]]}},
//    "accounts": {id: name}, "schedules": {name: next_date}}
//   tessary_ledger_check LEDGER
// With "--integrity-only" it prints just {"integrity": ...} (for the copies undo keeps).
#include <cstdio>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"

using namespace tessary;

namespace {
int fail(const std::string& what) {
  std::fprintf(stderr, "tessary_ledger_check: %s\n", what.c_str());
  return 1;
}

// The rows of a query of two texts as one object: first column to second.
Result<nlohmann::ordered_json> two_texts(db::LedgerDb& ledger, const std::string& sql) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  auto rows = ledger.query_all(sql + " ORDER BY 1", [&](const db::Statement& row) -> Result<bool> {
    ASSIGN_OR_RETURN(std::string key, row.text(0));
    ASSIGN_OR_RETURN(std::string value, row.text(1));
    object[key] = value;
    return true;
  });
  if (!rows) return rows.error();
  return object;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("usage: tessary_ledger_check LEDGER [--integrity-only]");
  const bool integrity_only = argc > 2 && std::string(argv[2]) == "--integrity-only";
  Result<db::LedgerDb> opened = db::open_raw(argv[1]);
  if (!opened) return fail(opened.error().display());
  db::LedgerDb& ledger = *opened;
  nlohmann::ordered_json out;

  auto findings = ledger.query_all("PRAGMA integrity_check", [](const db::Statement& row) { return row.text(0); });
  if (!findings) return fail(findings.error().display());
  std::string integrity;
  for (const std::string& line : *findings) integrity += (integrity.empty() ? "" : "; ") + line;
  out["integrity"] = integrity;
  if (integrity_only) {
    std::printf("%s\n", out.dump().c_str());
    return 0;
  }

  auto unbalanced = ledger.query_all(
      "SELECT transaction_id FROM postings GROUP BY transaction_id HAVING sum(amount) <> 0 ORDER BY 1",
      [](const db::Statement& row) { return row.text(0); });
  if (!unbalanced) return fail(unbalanced.error().display());
  out["unbalanced"] = *unbalanced;

  out["transactions"] = nlohmann::ordered_json::object();
  auto transactions = ledger.query_all("SELECT id, memo FROM transactions ORDER BY id", [&](const db::Statement& row) -> Result<bool> {
    ASSIGN_OR_RETURN(std::string id, row.text(0));
    ASSIGN_OR_RETURN(std::optional<std::string> memo, row.opt_text(1));
    out["transactions"][id] = {{"memo", memo ? nlohmann::ordered_json(*memo) : nlohmann::ordered_json(nullptr)},
                               {"postings", nlohmann::ordered_json::array()}};
    return true;
  });
  if (!transactions) return fail(transactions.error().display());
  auto postings = ledger.query_all(
      "SELECT transaction_id, id, account_id, amount, status FROM postings ORDER BY transaction_id, seq",
      [&](const db::Statement& row) -> Result<bool> {
        ASSIGN_OR_RETURN(std::string txn, row.text(0));
        ASSIGN_OR_RETURN(std::string id, row.text(1));
        ASSIGN_OR_RETURN(std::string account, row.text(2));
        ASSIGN_OR_RETURN(std::int64_t amount, row.integer(3));
        ASSIGN_OR_RETURN(std::string status, row.text(4));
        out["transactions"][txn]["postings"].push_back({id, account, amount, status});
        return true;
      });
  if (!postings) return fail(postings.error().display());

  for (const auto& [key, sql] : {std::pair{"accounts", "SELECT id, name FROM accounts"},
                                  std::pair{"schedules", "SELECT name, next_date FROM schedules"}}) {
    auto pairs = two_texts(ledger, sql);
    if (!pairs) return fail(pairs.error().display());
    out[key] = *pairs;
  }

  std::printf("%s\n", out.dump().c_str());
  return 0;
}
