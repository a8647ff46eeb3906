// The schema scripts, in order. Each is run as one batch inside its own transaction.
#include "core/db_schema.h"

#include <array>
#include <cassert>

#include "core/db.h"

namespace tessary::db {

namespace {
constexpr std::array<std::string_view, kSchemaVersion> kScripts = {
    R"sql(CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO meta (key, value) VALUES ('home_currency', 'USD');)sql",
    "CREATE TABLE accounts (id TEXT PRIMARY KEY, currency TEXT, kind TEXT); CREATE TABLE postings (id TEXT PRIMARY KEY, transaction_id TEXT, account_id TEXT, amount INTEGER, entered_amount INTEGER, entered_currency TEXT);",
    "-- script 3",
    "-- script 4",
    "-- script 5",
    "-- script 6",
    "-- script 7",
    "-- script 8",
    "-- script 9",
    "-- script 10",
    "-- script 11",
    "-- script 12",
    "-- script 13",
    "-- script 14",
    "-- script 15",
    "-- script 16",
    "-- script 17",
    "-- script 18",
    "-- script 19",
    "-- script 20",
    "-- script 21",
    "-- script 22",
    "-- script 23",
    "-- script 24",
    "-- script 25",
    "-- script 26",
    "-- script 27",
    "-- script 28",
    "-- script 29",
    "-- script 30",
    "-- script 31",
    "-- script 32",
    "-- script 33",
    "-- script 34",
    "-- script 35",
    "-- script 36",
    "-- script 37",
    "-- script 38",
    "-- script 39",
    "-- script 40",
    "CREATE TABLE retirement_accounts (id TEXT PRIMARY KEY, access_age REAL);",
    "-- script 42",
    "-- script 43",
    "-- script 44",
    "-- script 45",
    "-- script 46",
    "-- script 47",
};
}  // namespace

std::string_view schema_script(int n) {
  assert(n >= 1 && n <= kSchemaVersion);
  return kScripts[static_cast<std::size_t>(n - 1)];
}

}  // namespace tessary::db
