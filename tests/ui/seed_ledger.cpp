// Makes a ledger file for the browser tests, through the real core:
//   tessary_seed_ledger LEDGER NAME=KIND[:CURRENCY] ... [@rate=CURRENCY:RATE_E9:YYYY-MM-DD ...]
// creates the ledger (when missing) and one top-level account per NAME argument, KIND being an
// account kind word ("checking", "expense" ...) and CURRENCY its currency code (the home currency
// when left out), stores each @rate as the home currency's rate to CURRENCY on that day (units
// per home unit times 10^9), and prints {"NAME":"id",...} on one line. An argument @home=CURRENCY
// makes CURRENCY the home currency of the accounts made after it.
// An argument "+ACCOUNT|DATE|PAYEE|OTHER|AMOUNT" instead adds an entry between two accounts made
// earlier in the same run: AMOUNT minor units to ACCOUNT, the opposite to OTHER, on DATE
// ("YYYY-MM-DD"); an empty PAYEE leaves the entry without one.
// An argument "!ACCOUNT|DATE|OTHER|AMOUNT" writes such an entry with plain SQL, past the core's
// checks, as a ledger written by an older version or another program may hold it.
// An argument "=DATE|PAYEE|POSTING|POSTING..." writes an entry of any postings with plain SQL and
// no action, as another program keeping the same tables writes one: each POSTING is
// "ACCOUNT:AMOUNT" or "ACCOUNT:AMOUNT:SECURITY:QUANTITY_E8[:PRICE_E6]", the security by name
// (made when missing).
// An argument "@demo" builds the demo ledger into the file, dated today.
// An argument "#ACCOUNT|BROKER_ACCOUNT" links the broker account named so in a broker's activity
// files (its number and currency, "U1234:USD") to ACCOUNT.
// An argument "?ACCOUNT|DATE|DESCRIPTION|AMOUNT" queues a download for review in ACCOUNT, as the
// phone's entries arrive: AMOUNT minor units in register sign on DATE, with its own id. A fifth
// field "match" queues it as a bank link's download instead (phone entries are never matched),
// then sets the row aside and brings it back, which matches it against the register; "skip"
// leaves the phone's row set aside.
// An argument "$ACCOUNT|CURRENT|AS_OF[|AVAILABLE]" stores a bank link of ACCOUNT whose bank last
// reported CURRENT (and AVAILABLE) minor units at AS_OF; "~ACCOUNT|NAME|CURRENT|AS_OF|on" (or "off")
// stores a further bank account NAME of that link that feeds ACCOUNT too, its import switched on
// or off; "%ACCOUNT|DATE|DESCRIPTION|AMOUNT"
// stores an item the bank holds as pending (register sign); "^ACCOUNT|N" notes N downloads that
// arrived in ACCOUNT's register unseen. "&ACCOUNT|PERIOD" records a statement of PERIOD
// ("YYYY-MM") that ACCOUNT's bank link (made by "$") listed and that was never downloaded.
// An argument "*NAME|ACCOUNT|CATEGORY|AMOUNT|NEXT_DATE[|END_DATE[|auto]]" writes a monthly
// schedule with plain SQL, its dates stored as given (a text that is no date included; an empty
// END_DATE stores none): AMOUNT minor units to ACCOUNT, the opposite to CATEGORY (none at all, so
// that entering it fails, when CATEGORY is "-"), entered automatically when the seventh field is
// "auto".
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/connect/bank.h"
#include "core/connect/phone.h"
#include "core/connect/queue.h"
#include "core/connect/review.h"
#include "core/db/connection.h"
#include "core/demo/build.h"
#include "core/ledger/accounts.h"
#include "core/ledger/transactions.h"

namespace {

// The "|"-separated fields of an entry argument, after its first character.
std::vector<std::string> entry_fields(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t from = 1;
  for (std::size_t bar; (bar = text.find('|', from)) != std::string::npos; from = bar + 1) {
    parts.push_back(text.substr(from, bar - from));
  }
  parts.push_back(text.substr(from));
  return parts;
}

// Whether all of `text` is a decimal integer, put into `value`.
bool read_whole(const std::string& text, std::int64_t& value) {
  const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
  return read.ec == std::errc{} && read.ptr == text.data() + text.size();
}

// Writes one "!ACCOUNT|DATE|OTHER|AMOUNT" entry straight into the tables; returns the error
// text, empty on success.
std::string write_raw_entry(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  using namespace tessary;
  const std::vector<std::string> parts = entry_fields(text);
  std::int64_t amount = 0;
  if (parts.size() != 4 || !ids.contains(parts[0]) || !ids.contains(parts[2]) || !read_whole(parts[3], amount)) {
    return "not !ACCOUNT|DATE|OTHER|AMOUNT of accounts made here: " + text;
  }
  const std::string txn = *ledger::new_id();
  const std::string stamp = ledger::now_stamp();
  auto head = db.execute("INSERT INTO transactions(id, date, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)", txn,
                         parts[1], stamp);
  if (!head) return head.error().display();
  std::int64_t seq = 0;
  for (const auto& [name, value] : {std::pair{parts[0], amount}, std::pair{parts[2], -amount}}) {
    auto leg = db.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '')",
                          *ledger::new_id(), txn, ids[name].get<std::string>(), seq++, parts[1], value);
    if (!leg) return leg.error().display();
  }
  return "";
}

// The id of the security named `name`, written with plain SQL when there is none; empty when the
// write fails (its text in `error`).
std::string raw_security(tessary::db::LedgerDb& db, const std::string& name, std::string& error) {
  using namespace tessary;
  auto found = db.query_opt("SELECT id FROM securities WHERE name = ?1", db::read_text0, name);
  if (!found) {
    error = found.error().display();
    return "";
  }
  if (*found) return **found;
  const std::string id = *ledger::new_id();
  const std::string stamp = ledger::now_stamp();
  auto made = db.execute("INSERT INTO securities(id, name, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)", id, name,
                         stamp);
  if (!made) error = made.error().display();
  return made ? id : "";
}

// Writes one "=DATE|PAYEE|POSTING..." entry straight into the tables; returns the error text,
// empty on success.
std::string write_raw_postings(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  using namespace tessary;
  const std::vector<std::string> parts = entry_fields(text);
  const std::string usage = "not =DATE|PAYEE|ACCOUNT:AMOUNT[:SECURITY:QUANTITY_E8[:PRICE_E6]]... of accounts made here: ";
  if (parts.size() < 4) return usage + text;
  const std::string txn = *ledger::new_id();
  const std::string stamp = ledger::now_stamp();
  std::optional<std::string> payee;
  if (!parts[1].empty()) {
    auto id = ledger::payee_id_for_name(db, parts[1]);
    if (!id) return id.error().display();
    payee = *id;
  }
  auto head = db.execute("INSERT INTO transactions(id, date, payee_id, created_at, modified_at) VALUES (?1, ?2, ?3, ?4, ?4)",
                         txn, parts[0], payee, stamp);
  if (!head) return head.error().display();
  for (std::size_t i = 2; i < parts.size(); ++i) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (std::size_t colon; (colon = parts[i].find(':', from)) != std::string::npos; from = colon + 1) {
      f.push_back(parts[i].substr(from, colon - from));
    }
    f.push_back(parts[i].substr(from));
    std::int64_t amount = 0, quantity = 0, price = 0;
    if ((f.size() != 2 && f.size() != 4 && f.size() != 5) || !ids.contains(f[0]) || !read_whole(f[1], amount) ||
        (f.size() >= 4 && !read_whole(f[3], quantity)) || (f.size() == 5 && !read_whole(f[4], price))) {
      return usage + text;
    }
    std::optional<std::string> security;
    std::optional<std::int64_t> quantity_e8, price_e6;
    if (f.size() >= 4) {
      std::string error;
      security = raw_security(db, f[2], error);
      if (!error.empty()) return error;
      quantity_e8 = quantity;
      if (f.size() == 5) price_e6 = price;
    }
    auto leg = db.execute("INSERT INTO postings(id, transaction_id, account_id, seq, date, amount, status, security_id, "
                          "quantity_e8, price_e6) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '', ?7, ?8, ?9)",
                          *ledger::new_id(), txn, ids[f[0]].get<std::string>(), static_cast<std::int64_t>(i - 2),
                          parts[0], amount, security, quantity_e8, price_e6);
    if (!leg) return leg.error().display();
  }
  return "";
}

// Writes one "*NAME|ACCOUNT|CATEGORY|AMOUNT|NEXT_DATE" schedule straight into its table; returns
// the error text, empty on success.
std::string write_raw_schedule(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  using namespace tessary;
  const std::vector<std::string> parts = entry_fields(text);
  std::int64_t amount = 0;
  if (parts.size() < 5 || parts.size() > 7 || !ids.contains(parts[1]) || (parts[2] != "-" && !ids.contains(parts[2])) ||
      !read_whole(parts[3], amount) || (parts.size() == 7 && parts[6] != "auto")) {
    return "not *NAME|ACCOUNT|CATEGORY|AMOUNT|NEXT_DATE[|END_DATE[|auto]] of accounts made here: " + text;
  }
  std::optional<std::string> end_date;
  if (parts.size() >= 6 && !parts[5].empty()) end_date = parts[5];
  const bool auto_enter = parts.size() == 7;
  nlohmann::ordered_json legs = nlohmann::ordered_json::array();
  if (parts[2] != "-") legs.push_back({{"account_id", ids[parts[2]]}, {"amount", -amount}, {"memo", nullptr}});
  const std::string stamp = ledger::now_stamp();
  auto stored = db.execute(
      "INSERT INTO schedules(id, name, account_id, amount, legs, frequency, next_date, anchor_day, end_date, "
      "auto_enter, lead_days, created_at, modified_at) VALUES (?1, ?2, ?3, ?4, ?5, 'monthly', ?6, 1, ?7, ?8, 7, ?9, ?9)",
      *ledger::new_id(), parts[0], ids[parts[1]].get<std::string>(), amount, legs.dump(), parts[4], end_date,
      auto_enter, stamp);
  return stored ? "" : stored.error().display();
}

// Adds one "+ACCOUNT|DATE|PAYEE|OTHER|AMOUNT" entry; returns the error text, empty on success.
std::string add_entry(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  using namespace tessary;
  const std::vector<std::string> parts = entry_fields(text);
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

// Reads a whole text as a whole number.
bool read_number(const std::string& text, std::int64_t& out) {
  const auto read = std::from_chars(text.data(), text.data() + text.size(), out);
  return read.ec == std::errc{} && read.ptr == text.data() + text.size();
}

// Queues one "?ACCOUNT|DATE|DESCRIPTION|AMOUNT[|match|skip]" download; returns the error text,
// empty on success.
std::string queue_download(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  using namespace tessary;
  const std::vector<std::string> parts = entry_fields(text);
  std::int64_t amount = 0;
  const std::string how = parts.size() == 5 ? parts[4] : "";
  if ((parts.size() != 4 && parts.size() != 5) || !ids.contains(parts[0]) || !read_number(parts[3], amount) ||
      (how != "" && how != "match" && how != "skip")) {
    return "not ?ACCOUNT|DATE|DESCRIPTION|AMOUNT[|match|skip] of accounts made here: " + text;
  }
  connect::PhoneEntry entry;
  entry.native_id = *ledger::new_id();
  entry.account_id = ids[parts[0]].get<std::string>();
  entry.date = parts[1];
  entry.amount = amount;
  entry.source_account_id = "phone";
  entry.description = parts[2];
  if (how == "match") {
    connect::PendingTxn bank;
    bank.id = *ledger::new_id();
    bank.source = "plaid";
    bank.native_id = entry.native_id;
    bank.source_account_id = "seed";
    bank.account_id = entry.account_id;
    bank.date = entry.date;
    bank.amount = entry.amount;
    bank.description = entry.description;
    bank.state = "new";
    bank.fetched_at = ledger::now_stamp();
    bank.kind = "cash";
    if (auto written = connect::upsert_pending_row(db, bank); !written) return written.error().display();
  } else {
    auto queued = db::with_savepoint(db, "phone_entry", [&] { return connect::queue_phone_download(db, entry); });
    if (!queued) return queued.error().display();
  }
  if (how.empty()) return "";
  auto row = db.query_one("SELECT id FROM pending_txns WHERE native_id = ?1",
                          [](const db::Statement& r) { return r.text(0); }, entry.native_id);
  if (!row) return row.error().display();
  const std::vector<std::string> one{*row};
  if (auto parked = connect::skip_pending(db, one, true); !parked) return parked.error().display();
  if (how == "skip") return "";
  auto back = connect::skip_pending(db, one, false);
  return back ? "" : back.error().display();
}

// Stores one "$ACCOUNT|CURRENT|AS_OF[|AVAILABLE]" bank figure; returns the error text, empty on
// success.
std::string store_bank_balance(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  const std::vector<std::string> parts = entry_fields(text);
  std::int64_t current = 0;
  std::int64_t available = 0;
  if ((parts.size() != 3 && parts.size() != 4) || !ids.contains(parts[0]) || !read_number(parts[1], current) ||
      (parts.size() == 4 && !read_number(parts[3], available))) {
    return "not $ACCOUNT|CURRENT|AS_OF[|AVAILABLE] of accounts made here: " + text;
  }
  const std::string account = ids[parts[0]].get<std::string>();
  auto stored = db.execute(
      "INSERT INTO link_accounts(source, item_label, source_account_id, name, account_id, bank_current, "
      "bank_available, bank_as_of) VALUES ('plaid', 'seed', ?1, ?2, ?1, ?3, ?4, ?5)",
      account, parts[0], current, parts.size() == 4 ? std::optional<std::int64_t>(available) : std::nullopt, parts[2]);
  return stored ? "" : stored.error().display();
}

// Stores one "~ACCOUNT|NAME|CURRENT|AS_OF|on" further bank account; returns the error text, empty
// on success.
std::string store_more_bank(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  const std::vector<std::string> parts = entry_fields(text);
  std::int64_t current = 0;
  if (parts.size() != 5 || !ids.contains(parts[0]) || !read_number(parts[2], current) ||
      (parts[4] != "on" && parts[4] != "off")) {
    return "not ~ACCOUNT|NAME|CURRENT|AS_OF|on|off of accounts made here: " + text;
  }
  auto stored = db.execute(
      "INSERT INTO link_accounts(source, item_label, source_account_id, name, account_id, enabled, bank_current, "
      "bank_as_of) VALUES ('plaid', 'seed', ?1, ?1, ?2, ?3, ?4, ?5)",
      parts[1], ids[parts[0]].get<std::string>(), parts[4] == "on", current, parts[3]);
  return stored ? "" : stored.error().display();
}

// Stores one "%ACCOUNT|DATE|DESCRIPTION|AMOUNT" bank-held item; returns the error text, empty on
// success.
std::string store_bank_pending(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  using namespace tessary;
  const std::vector<std::string> parts = entry_fields(text);
  std::int64_t amount = 0;
  if (parts.size() != 4 || !ids.contains(parts[0]) || !read_number(parts[3], amount)) {
    return "not %ACCOUNT|DATE|DESCRIPTION|AMOUNT of accounts made here: " + text;
  }
  // The service counts money leaving the account as positive, in whole units.
  auto stored = connect::upsert_bank_pending(db, ids[parts[0]].get<std::string>(), *ledger::new_id(), parts[1], parts[2],
                                             static_cast<double>(-amount) / 100.0, 2);
  return stored ? "" : stored.error().display();
}

// Notes one "^ACCOUNT|N" count of unseen arrivals; returns the error text, empty on success.
std::string note_arrivals(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  const std::vector<std::string> parts = entry_fields(text);
  std::int64_t n = 0;
  if (parts.size() != 2 || !ids.contains(parts[0]) || !read_number(parts[1], n)) {
    return "not ^ACCOUNT|N of accounts made here: " + text;
  }
  auto noted = tessary::connect::note_account_activity(db, ids[parts[0]].get<std::string>(), n);
  return noted ? "" : noted.error().display();
}

// Links one "#ACCOUNT|BROKER_ACCOUNT" broker account; returns the error text, empty on success.
std::string link_broker_account(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  const std::vector<std::string> parts = entry_fields(text);
  if (parts.size() != 2 || !ids.contains(parts[0])) return "not #ACCOUNT|BROKER_ACCOUNT of accounts made here: " + text;
  auto stored = db.execute(
      "INSERT INTO link_accounts(source, item_label, source_account_id, name, account_id) VALUES ('ibkr', 'seed', ?1, ?1, ?2)",
      parts[1], ids[parts[0]].get<std::string>());
  return stored ? "" : stored.error().display();
}

// Records one "&ACCOUNT|PERIOD" statement listed by the seeded bank link; returns the error text,
// empty on success.
std::string list_bank_statement(tessary::db::LedgerDb& db, const nlohmann::ordered_json& ids, const std::string& text) {
  const std::vector<std::string> parts = entry_fields(text);
  if (parts.size() != 2 || !ids.contains(parts[0])) return "not &ACCOUNT|PERIOD of accounts made here: " + text;
  const std::string account = ids[parts[0]].get<std::string>();
  auto stored = db.execute(
      "INSERT INTO statements(statement_id, source, item_label, source_account_id, account_name, account_id, period) "
      "VALUES (?1, 'plaid', 'seed', ?2, ?3, ?2, ?4)",
      "seed-" + account + "-" + parts[1], account, parts[0], parts[1]);
  return stored ? "" : stored.error().display();
}

// Stores "CURRENCY:RATE_E9:YYYY-MM-DD" as the home currency's rate to CURRENCY on that day;
// returns the error text, empty on success.
std::string store_rate(tessary::db::LedgerDb& db, const std::string& text) {
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return "not @rate=CURRENCY:RATE_E9:DATE: " + text;
  std::int64_t rate_e9 = 0;
  const char* end = text.data() + second;
  const auto read = std::from_chars(text.data() + first + 1, end, rate_e9);
  if (read.ec != std::errc{} || read.ptr != end) return "not a rate: " + text;
  auto home = tessary::ledger::home_currency(db);
  if (!home) return home.error().display();
  auto stored = db.execute("INSERT INTO rates(base, quote, date, rate_e9) VALUES (?1, ?2, ?3, ?4)", *home,
                           text.substr(0, first), text.substr(second + 1), rate_e9);
  return stored ? "" : stored.error().display();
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
    if (arg.starts_with("@rate=")) {
      if (const std::string failed = store_rate(*db, arg.substr(6)); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
      }
      continue;
    }
    if (arg.starts_with("@home=")) {
      // The home currency, before the accounts that take it by default.
      if (auto set = db::meta_set(*db, "home_currency", arg.substr(6)); !set) {
        std::fprintf(stderr, "%s\n", set.error().display().c_str());
        return 1;
      }
      continue;
    }
    if (arg.starts_with('?') || arg.starts_with('$') || arg.starts_with('%') || arg.starts_with('^') ||
        arg.starts_with('&') || arg.starts_with('~') || arg.starts_with('#')) {
      const std::string failed = arg.starts_with('?')   ? queue_download(*db, ids, arg)
                                 : arg.starts_with('#') ? link_broker_account(*db, ids, arg)
                                 : arg.starts_with('$') ? store_bank_balance(*db, ids, arg)
                                 : arg.starts_with('~') ? store_more_bank(*db, ids, arg)
                                 : arg.starts_with('%') ? store_bank_pending(*db, ids, arg)
                                 : arg.starts_with('&') ? list_bank_statement(*db, ids, arg)
                                                        : note_arrivals(*db, ids, arg);
      if (!failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
      }
      continue;
    }
    if (arg == "@demo") {
      if (auto built = demo::build_demo_ledger(*db, ledger::today_local(), demo::kDemoSeed); !built) {
        std::fprintf(stderr, "%s\n", built.error().display().c_str());
        return 1;
      }
      continue;
    }
    if (arg.starts_with('+') || arg.starts_with('!') || arg.starts_with('*') || arg.starts_with('=')) {
      const std::string failed = arg.starts_with('+')   ? add_entry(*db, ids, arg)
                                 : arg.starts_with('!') ? write_raw_entry(*db, ids, arg)
                                 : arg.starts_with('=') ? write_raw_postings(*db, ids, arg)
                                                        : write_raw_schedule(*db, ids, arg);
      if (!failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
      }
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
