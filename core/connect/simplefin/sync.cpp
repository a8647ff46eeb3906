// Design notes.
//
// One sync moves through:
//   window chosen     (last good run less 10 days, else a first run of 60 days)
//   downloaded        (fetch_accounts, before any write: no write lock waits on the Bridge)
//   stored            (store_accounts inside "simplefin_sync", or rolled back whole)
//   recorded          (sync_state: last_run always; last_error only when nothing was counted)
//
// Invariants:
//   1. A failed store leaves the ledger as it was and reports counts of 0, so its run is recorded
//      as failed and the next sync asks for the same days again as a first run. Recording it as
//      good would move the window past downloads that were rolled back, losing them for good.
//   2. Every download taken in or judged too old is recorded in imported_ids under
//      "{account id}:{transaction id}"; pending ones leave no trace until they post.
#include "core/connect/simplefin/sync.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <limits>
#include <map>

#include "core/connect/bank.h"
#include "core/connect/bank_text.h"
#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/connect/plaid_sync.h"
#include "core/connect/queue.h"
#include "core/connect/suggest.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"
#include "core/ledger_sync/locks.h"

namespace tessary::connect::simplefin {

namespace {

constexpr const char* kSource = "simplefin";
constexpr const char* kLabel = "SimpleFIN";
constexpr int kFirstRunDays = 60;
constexpr int kOverlapDays = 10;
constexpr int kCutOffDays = 7;
// Figures of an account that feeds no ledger account are read with cents.
constexpr std::uint32_t kUnmappedMinorUnits = 2;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The local calendar day of Unix seconds; none outside the calendar's range.
std::optional<Date> local_day(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  tzset();  // localtime_r need not read a changed TZ by itself
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  if (local.tm_year + 1900 < 1 || local.tm_year + 1900 > 9999) return std::nullopt;
  return Date{std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

// "balance-date" as RFC 3339 UTC with whole seconds and "+00:00"; none outside the calendar.
std::optional<std::string> utc_stamp(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (gmtime_r(&t, &utc) == nullptr) return std::nullopt;
  if (utc.tm_year + 1900 < 1 || utc.tm_year + 1900 > 9999) return std::nullopt;
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc) == 0) return std::nullopt;
  return std::string(text);
}

Date shifted(const Date& day, int days) { return Date{std::chrono::sys_days(day) + std::chrono::days(days)}; }

// The local day of the last run that recorded no error; none makes this sync a first run.
std::optional<Date> last_good_day(db::LedgerDb& db) {
  auto row = db.query_opt("SELECT last_run FROM sync_state WHERE source = ?1 AND item_label = ?2 AND last_error IS NULL",
                          db::read_opt_text0, kSource, kSource);
  if (!row.ok() || !*row || !**row) return std::nullopt;
  std::optional<ledger_sync::Instant> instant = ledger_sync::parse_instant(***row);
  if (!instant) return std::nullopt;
  return local_day(std::chrono::duration_cast<std::chrono::seconds>(instant->time_since_epoch()).count());
}

Result<std::uint32_t> account_minor_units(db::LedgerDb& db, const std::string& account_id) {
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, account_id));
  return ledger::currency_minor_units(db, account.currency);
}

// The first pass: a link row per account, with the bank's figures.
Result<void> store_link_rows(db::LedgerDb& db, const AccountSet& answer) {
  for (const Account& a : answer.accounts) {
    ASSIGN_OR_RETURN(auto known, db.query_opt("SELECT 1 FROM link_accounts WHERE source = ?1 AND source_account_id = ?2",
                                              db::read_int0, kSource, a.id));
    if (!known) {
      TRY(db.execute("INSERT INTO link_accounts(source, item_label, source_account_id, name, mask, subtype, account_id, "
                     "enabled) VALUES (?1, ?2, ?3, ?4, NULL, NULL, NULL, 0)",
                     kSource, kSource, a.id, link_name(a)));
    }
    ASSIGN_OR_RETURN(std::optional<std::string> mapped, linked_account(db, a.id));
    std::uint32_t units = kUnmappedMinorUnits;
    if (mapped) {
      ASSIGN_OR_RETURN(units, account_minor_units(db, *mapped));
    }
    auto figure = [&](const std::optional<std::string>& text) -> std::optional<std::int64_t> {
      return text ? decimal_to_minor(*text, units) : std::nullopt;
    };
    std::optional<std::string> currency;
    if (a.currency.size() == 3) currency = a.currency;
    std::optional<std::string> as_of;
    if (a.balance_date) as_of = utc_stamp(*a.balance_date);
    TRY(db.execute("UPDATE link_accounts SET bank_current = ?3, bank_available = ?4, bank_currency = ?5, bank_as_of = ?6 "
                   "WHERE source = ?1 AND source_account_id = ?2",
                   kSource, a.id, figure(a.balance), figure(a.available_balance), currency,
                   as_of.value_or(ledger::now_stamp())));
  }
  return Ok();
}

}  // namespace

std::string link_name(const Account& account) {
  std::optional<std::string> label;
  if (account.org) label = account.org->name ? account.org->name : account.org->domain;
  if (!label || label->empty() || lower(account.name).find(lower(*label)) != std::string::npos) return account.name;
  return *label + " · " + account.name;
}

std::optional<std::int64_t> decimal_to_minor(std::string_view text, std::uint32_t minor_units) {
  std::string_view t = ledger::trim_text(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  const std::size_t dot = t.find('.');
  const std::string_view whole = t.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  if (minor_units >= 19) return std::nullopt;
  std::int64_t scale = 1;
  for (std::uint32_t i = 0; i < minor_units; ++i) scale *= 10;
  std::int64_t value = 0;
  for (char c : whole) {
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > std::numeric_limits<std::int64_t>::max() / scale) return std::nullopt;
  value *= scale;
  std::int64_t place = scale;
  for (std::size_t i = 0; i < minor_units; ++i) {
    place /= 10;
    const int digit = i < fraction.size() ? fraction[i] - '0' : 0;
    if (value > std::numeric_limits<std::int64_t>::max() - digit * place) return std::nullopt;
    value += digit * place;
  }
  if (fraction.size() > minor_units && fraction[minor_units] >= '5') {
    if (value == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    ++value;
  }
  return negative ? -value : value;
}

Result<std::optional<std::string>> linked_account(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT account_id FROM link_accounts WHERE source = ?1 AND "
                                          "source_account_id = ?2 AND enabled = 1",
                                          db::read_opt_text0, kSource, account_id));
  if (!row) return std::optional<std::string>();
  return *row;
}

Result<StoreCounts> store_accounts(db::LedgerDb& db, const AccountSet& answer, bool first_run, SyncItemResult& result) {
  TRY(store_link_rows(db, answer));
  ASSIGN_OR_RETURN(const std::vector<PayeeVocabularyEntry> vocabulary, load_payee_vocabulary(db));
  StoreCounts counts;
  std::map<std::string, std::optional<Date>> cut_offs;
  const std::string fetched_at = ledger::now_stamp();
  for (const Account& a : answer.accounts) {
    ASSIGN_OR_RETURN(std::optional<std::string> account, linked_account(db, a.id));
    if (!account) {
      result.unmapped += a.transactions.size();
      continue;
    }
    ASSIGN_OR_RETURN(const std::uint32_t units, account_minor_units(db, *account));
    for (const Txn& t : a.transactions) {
      if (t.pending || t.posted == 0) {
        ++result.pending_at_bank;
        continue;
      }
      const std::string native_id = a.id + ":" + t.id;
      ASSIGN_OR_RETURN(const bool imported, is_imported(db, kSource, native_id));
      if (imported) {
        ++result.already;
        continue;
      }
      const std::optional<Date> date = local_day(t.posted);
      const std::optional<std::int64_t> amount = decimal_to_minor(t.amount, units);
      if (!date || !amount) continue;  // unreadable: skipped without a count
      if (first_run) {
        auto cut = cut_offs.find(*account);
        if (cut == cut_offs.end()) {
          ASSIGN_OR_RETURN(std::optional<Date> last, last_posting_date(db, *account));
          cut = cut_offs.emplace(*account, last ? std::optional<Date>(shifted(*last, -kCutOffDays)) : std::nullopt).first;
        }
        if (cut->second && *date < *cut->second) {
          TRY(record_imported_id(db, kSource, native_id, std::nullopt));
          ++result.older;
          continue;
        }
      }
      ASSIGN_OR_RETURN(auto waiting, db.query_opt("SELECT 1 FROM pending_txns WHERE source = ?1 AND native_id = ?2",
                                                  db::read_int0, kSource, native_id));
      if (waiting) continue;

      std::string description(ledger::trim_text(t.description));
      if (description.empty() && t.payee) description = *t.payee;
      std::optional<std::string> memo;
      if (t.memo) {
        std::string m(ledger::trim_text(*t.memo));
        if (!m.empty() && m != description) memo = std::move(m);
      }
      ASSIGN_OR_RETURN(Proposal proposal,
                       suggest_category(db, vocabulary, description, t.payee, SuggestContext{*account, *amount}));
      ASSIGN_OR_RETURN(MatchResult match, match_cash_pending(db, *account, *date, *amount, description));
      if (first_run && match.cleared && match.posting_id) {
        ASSIGN_OR_RETURN(auto txn, db.query_opt("SELECT transaction_id FROM postings WHERE id = ?1", db::read_text0,
                                                *match.posting_id));
        TRY(record_imported_id(db, kSource, native_id, txn));
        ++result.already;
        continue;
      }
      if (match.state == "matched" && match.posting_id) {
        struct Posting {
          std::string transaction_id;
          std::string status;
        };
        ASSIGN_OR_RETURN(auto posting, db.query_opt("SELECT transaction_id, status FROM postings WHERE id = ?1",
                                                    [](const db::Statement& r) -> Result<Posting> {
                                                      Posting p;
                                                      ASSIGN_OR_RETURN(p.transaction_id, r.text(0));
                                                      ASSIGN_OR_RETURN(p.status, r.text(1));
                                                      return p;
                                                    },
                                                    *match.posting_id));
        if (posting) {
          if (posting->status.empty()) {
            TRY(ledger::set_posting_status(db, *match.posting_id, ledger::ClearedStatus::Cleared));
          }
          TRY(record_imported_id(db, kSource, native_id, posting->transaction_id));
          ++result.added;
          TRY(note_account_activity(db, *account, 1));
          ++counts.linked;
          continue;
        }
      }
      TRY(ledger::check_posting_in_range(db, *account, *amount, std::nullopt));
      ASSIGN_OR_RETURN(const std::string id, ledger::new_id());
      TRY(db.execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
                     "description, payee, category_id, memo, state, match_posting_id, match_note, fetched_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                     id, kSource, native_id, a.id, *account, ledger::format_date(*date), *amount, description,
                     proposal.payee, proposal.category_id, memo, match.state, match.posting_id, match.note,
                     fetched_at));
      TRY(find_transfer_counterpart(db, id));
      ++result.added;
      if (match.state == "unsure") {
        ++counts.unsure;
      } else {
        ++counts.queued;
      }
    }
  }
  return counts;
}

SyncOutcome sync(db::LedgerDb& db, std::string_view access_url) {
  SyncOutcome out;
  out.result.label = kLabel;
  const std::optional<Date> last_good = last_good_day(db);
  const bool first_run = !last_good;
  const Date first_day = last_good ? shifted(*last_good, -kOverlapDays) : shifted(ledger::today_local(), -kFirstRunDays);

  Result<AccountSet> answer = fetch_accounts(access_url, first_day);
  if (!answer.ok()) {
    out.result.error = answer.error().display();
  } else if (Result<bool> opened = db::open_savepoint(db, "simplefin_sync"); !opened.ok()) {
    out.result.error = opened.error().display();
  } else {
    const SyncItemResult before = out.result;
    Result<StoreCounts> stored = store_accounts(db, *answer, first_run, out.result);
    Result<void> released = stored.ok() ? db::release_savepoint(db, "simplefin_sync", *opened) : Result<void>(Ok());
    if (!stored.ok()) {
      db::roll_back_savepoint(db, "simplefin_sync", *opened).ignore_error();  // nothing more to undo
    }
    if (!stored.ok() || !released.ok()) {
      out.result = before;
      out.result.error = (stored.ok() ? released.error() : stored.error()).display();
    } else {
      out.counts = *stored;
      if (!answer->errors.empty()) {
        std::string joined;
        for (const std::string& e : answer->errors) joined += (joined.empty() ? "" : "; ") + e;
        out.result.error = joined;
      }
    }
  }
  const SyncItemResult& r = out.result;
  const bool counted = r.added + r.already + r.older + r.unmapped > 0;
  // The run record is bookkeeping: a failure to write it only makes the next sync a first run.
  (void)db.execute("INSERT INTO sync_state(source, item_label, cursor, last_run, last_error) VALUES (?1, ?2, NULL, ?3, ?4) "
                   "ON CONFLICT(source, item_label) DO UPDATE SET last_run = excluded.last_run, "
                   "last_error = excluded.last_error",
                   kSource, kSource, ledger::now_stamp(), counted ? std::nullopt : r.error);
  return out;
}

Result<std::int64_t> remove_demo_accounts(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(const std::int64_t removed,
                   db.execute("DELETE FROM link_accounts WHERE source = ?1 AND account_id IS NULL AND "
                              "name LIKE 'SimpleFIN Demo%'",
                              kSource));
  if (removed == 0) return 0;
  ASSIGN_OR_RETURN(const std::int64_t left,
                   db.query_one("SELECT COUNT(*) FROM link_accounts WHERE source = ?1", db::read_int0, kSource));
  if (left == 0) TRY(db.execute("DELETE FROM sync_state WHERE source = ?1", kSource));
  return removed;
}

}  // namespace tessary::connect::simplefin
