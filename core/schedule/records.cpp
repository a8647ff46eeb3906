// The schedule store: reading rows of `schedules` into ScheduleView, listing and loading, the due
// listing, and saving with its checks. Entering and skipping are in schedule/enter.cpp; the
// calendar is in schedule/dates.cpp.
//
// Reading is tolerant where a bad value can only make a schedule look odd, and strict where it
// could make the ledger change on its own:
//
//   stored value             reads as                      why
//   legs text not a list     no legs                       entering then fails visibly
//   leg account gone         "(missing)", kind expense     the user can fix the leg
//   frequency word unknown   monthly                       the common case; shown to the user
//   last_entered unreadable  absent                        shown only, drives nothing
//   next_date unreadable     the schedule is unreadable    a made-up date would enter a
//                                                          series on its own
//   end_date unreadable      absent, and marked            the user can still enter, skip or
//                                                          edit it to repair it; automatic
//                                                          entering, which would have to guess
//                                                          where the series ends, passes it over
//   wrong column type, NULL  Db error, listing fails       the table itself is damaged
//
// An unreadable schedule is still listed (UnreadableSchedule, with its stored texts), so that the
// user sees it and can delete it; it is never loaded, due or entered.
#include "core/schedule/records.h"

#include "core/loan/splits.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/ledger/amount_range.h"
#include "core/ledger/accounts.h"

namespace tessary::schedule {
namespace {

// Both reads select these columns: the schedule's, then its account's name and currency.
constexpr std::string_view kSelectSchedules =
    "SELECT s.id, s.name, s.account_id, s.payee, s.memo, s.num, s.amount, s.legs, s.frequency, "
    "s.next_date, s.anchor_day, s.end_date, s.remaining, s.auto_enter, s.lead_days, "
    "s.last_entered, a.name, a.currency FROM schedules s JOIN accounts a ON a.id = s.account_id";

// One row of kSelectSchedules as stored, before any text is interpreted.
struct StoredSchedule {
  std::string id;                           // col 0
  std::string name;                         // col 1
  std::string account_id;                   // col 2
  std::optional<std::string> payee;         // col 3
  std::optional<std::string> memo;          // col 4
  std::optional<std::string> num;           // col 5
  std::int64_t amount = 0;                  // col 6
  std::string legs;                         // col 7: JSON text
  std::string frequency;                    // col 8: a word
  std::string next_date;                    // col 9
  std::int64_t anchor_day = 0;              // col 10
  std::optional<std::string> end_date;      // col 11
  std::optional<std::int64_t> remaining;    // col 12
  std::int64_t auto_enter = 0;              // col 13
  std::int64_t lead_days = 0;               // col 14
  std::optional<std::string> last_entered;  // col 15
  std::string account_name;                 // col 16
  std::string currency;                     // col 17
};

Result<StoredSchedule> read_stored_row(const db::Statement& row) {
  StoredSchedule s;
  ASSIGN_OR_RETURN(s.id, row.text(0));
  ASSIGN_OR_RETURN(s.name, row.text(1));
  ASSIGN_OR_RETURN(s.account_id, row.text(2));
  ASSIGN_OR_RETURN(s.payee, row.opt_text(3));
  ASSIGN_OR_RETURN(s.memo, row.opt_text(4));
  ASSIGN_OR_RETURN(s.num, row.opt_text(5));
  ASSIGN_OR_RETURN(s.amount, row.integer(6));
  ASSIGN_OR_RETURN(s.legs, row.text(7));
  ASSIGN_OR_RETURN(s.frequency, row.text(8));
  ASSIGN_OR_RETURN(s.next_date, row.text(9));
  ASSIGN_OR_RETURN(s.anchor_day, row.integer(10));
  ASSIGN_OR_RETURN(s.end_date, row.opt_text(11));
  ASSIGN_OR_RETURN(s.remaining, row.opt_integer(12));
  ASSIGN_OR_RETURN(s.auto_enter, row.integer(13));
  ASSIGN_OR_RETURN(s.lead_days, row.integer(14));
  ASSIGN_OR_RETURN(s.last_entered, row.opt_text(15));
  ASSIGN_OR_RETURN(s.account_name, row.text(16));
  ASSIGN_OR_RETURN(s.currency, row.text(17));
  return s;
}

// The names of every account, read once per listing so that naming legs costs no query per leg.
struct AccountName {
  std::string name;                      // own name
  std::string kind;                      // stored kind word
  std::optional<std::string> parent_id;  // parent in the category tree
};
using AccountNames = std::unordered_map<std::string, AccountName>;

Result<AccountNames> read_account_names(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(
      auto rows,
      db.query_all(
          "SELECT id, name, kind, parent_id FROM accounts",
          [](const db::Statement& row) -> Result<std::pair<std::string, AccountName>> {
            std::pair<std::string, AccountName> r;
            ASSIGN_OR_RETURN(r.first, row.text(0));
            ASSIGN_OR_RETURN(r.second.name, row.text(1));
            ASSIGN_OR_RETURN(r.second.kind, row.text(2));
            ASSIGN_OR_RETURN(r.second.parent_id, row.opt_text(3));
            return r;
          }));
  AccountNames names;
  for (auto& [id, name] : rows) names.emplace(std::move(id), std::move(name));
  return names;
}

// "A:B:C" from the top of the tree down; none when a parent is missing or the links loop.
std::optional<std::string> category_path(const AccountNames& names, const std::string& id) {
  std::string path;
  std::optional<std::string> at = id;
  for (std::size_t steps = 0; at; ++steps) {
    auto it = names.find(*at);
    if (it == names.end() || steps > names.size()) return std::nullopt;
    path = path.empty() ? it->second.name : it->second.name + ":" + path;
    at = it->second.parent_id;
  }
  return path;
}

LegView name_leg(const AccountNames& names, Leg leg) {
  LegView v;
  v.account_id = std::move(leg.account_id);
  v.amount = leg.amount;
  v.memo = std::move(leg.memo);
  auto it = names.find(v.account_id);
  if (it == names.end()) {
    v.account_name = "(missing)";
    v.account_kind = ledger::AccountKind::Expense;
    return v;
  }
  v.account_kind =
      ledger::parse_account_kind(it->second.kind).value_or(ledger::AccountKind::Expense);
  v.account_name = it->second.name;
  if (ledger::is_category(v.account_kind)) {
    v.account_name = category_path(names, v.account_id).value_or(it->second.name);
  }
  return v;
}

// The legs of a stored JSON text; a text that is not a list of leg objects gives no legs.
std::vector<Leg> parse_legs(const std::string& text) {
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {};
  std::vector<Leg> legs;
  for (const nlohmann::json& item : parsed) {
    if (!item.is_object()) return {};
    auto account = item.find("account_id");
    auto amount = item.find("amount");
    auto memo = item.find("memo");
    if (account == item.end() || !account->is_string()) return {};
    if (amount == item.end() || !amount->is_number_integer()) return {};
    if (amount->is_number_unsigned() &&
        amount->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return {};
    }
    if (memo != item.end() && !memo->is_null() && !memo->is_string()) return {};
    Leg leg;
    leg.account_id = account->get<std::string>();
    leg.amount = amount->get<std::int64_t>();
    if (memo != item.end() && memo->is_string()) leg.memo = memo->get<std::string>();
    legs.push_back(std::move(leg));
  }
  return legs;
}

// The compact JSON of the legs column: [{"account_id":..,"amount":..,"memo":..|null}, ...].
std::string write_legs(const std::vector<Leg>& legs) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Leg& leg : legs) {
    nlohmann::ordered_json item;
    item["account_id"] = leg.account_id;
    item["amount"] = leg.amount;
    item["memo"] = leg.memo ? nlohmann::ordered_json(*leg.memo) : nlohmann::ordered_json(nullptr);
    out.push_back(std::move(item));
  }
  // Texts reach here from JSON already, but a core caller may pass any bytes: replace rather
  // than throw.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string unreadable_reason(const StoredSchedule& s, const char* which, const std::string& text) {
  return "schedule \"" + s.name + "\" has an unreadable " + which + " \"" + text + "\"";
}

// The view of one stored row without its two calendar dates, which the callers read.
ScheduleView view_without_dates(const AccountNames& names, const StoredSchedule& s) {
  ScheduleView v;
  if (s.last_entered) {
    auto parsed = ledger::parse_date(*s.last_entered);
    if (parsed) v.last_entered = *parsed;
  }
  for (Leg& leg : parse_legs(s.legs)) v.legs.push_back(name_leg(names, std::move(leg)));
  auto frequency = parse_frequency(s.frequency);
  v.frequency = frequency ? *frequency : Frequency::Monthly;
  v.id = s.id;
  v.name = s.name;
  v.account_id = s.account_id;
  v.account_name = s.account_name;
  v.currency = s.currency;
  v.payee = s.payee;
  v.memo = s.memo;
  v.num = s.num;
  v.amount = s.amount;
  v.anchor_day = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s.anchor_day));
  v.remaining = s.remaining;
  v.auto_enter = s.auto_enter != 0;
  v.lead_days = s.lead_days;
  return v;
}

// The view of one stored row, or the reason it cannot be used.
Result<ScheduleView> view_from_stored(const AccountNames& names, const StoredSchedule& s) {
  auto next = ledger::parse_date(s.next_date);
  if (!next) return CoreError::invalid(unreadable_reason(s, "next date", s.next_date));
  ScheduleView v = view_without_dates(names, s);
  v.next_date = *next;
  if (s.end_date) {
    auto parsed = ledger::parse_date(*s.end_date);
    if (parsed) {
      v.end_date = *parsed;
    } else {
      v.unreadable_end_date = unreadable_reason(s, "end date", *s.end_date);
    }
  }
  return v;
}

// Signed decimal text of a sum that may not fit 64 bits.
std::string decimal_text(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string digits;
  while (u > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
  }
  return negative ? "-" + digits : digits;
}

// The first failing check of save_schedule, or nothing when the input may be written.
Result<void> check_input(db::LedgerDb& db, const ScheduleInput& in) {
  if (ledger::trim_text(in.name).empty()) return CoreError::invalid("a schedule needs a name");
  if (in.legs.empty()) return CoreError::invalid("a schedule needs a category or transfer account");
  ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, in.account_id));
  if (ledger::is_category(account.kind) || account.kind == ledger::AccountKind::Equity) {
    return CoreError::invalid("schedules belong to real accounts");
  }
  bool one_currency = true;
  __int128 sum = in.amount;
  for (const Leg& leg : in.legs) {
    ASSIGN_OR_RETURN(std::string currency, ledger::account_currency(db, leg.account_id));
    if (currency != account.currency) one_currency = false;
    sum += leg.amount;
  }
  // Across currencies the legs are in their own units, so no sum of them means anything.
  if (one_currency && sum != 0) {
    return CoreError::invalid("legs do not balance the amount (off by " + decimal_text(sum) + ")");
  }
  // A stored amount beyond the ledger's range would only fail later, at every entering.
  TRY(ledger::check_posting_in_range(db, in.account_id, in.amount, std::nullopt));
  for (const Leg& leg : in.legs) TRY(ledger::check_posting_in_range(db, leg.account_id, leg.amount, std::nullopt));
  if (in.lead_days < 0 || in.lead_days > 365) return CoreError::invalid("lead days must be 0 to 365");
  if (in.remaining && *in.remaining < 1) {
    return CoreError::invalid("remaining occurrences must be at least 1");
  }
  if (in.end_date && *in.end_date < in.next_date) {
    return CoreError::invalid("end date is before the next date");
  }
  return Ok();
}

std::optional<std::string> date_text(const std::optional<Date>& d) {
  if (!d) return std::nullopt;
  return ledger::format_date(*d);
}

// Writes an existing schedule; the anchor follows the next date only when that changed.
Result<std::string> update_row(db::LedgerDb& db, const ScheduleInput& in, const std::string& id) {
  const std::string next = ledger::format_date(in.next_date);
  ASSIGN_OR_RETURN(auto stored_next,
                   db.query_opt("SELECT next_date FROM schedules WHERE id = ?1", db::read_text0, id));
  std::optional<std::int64_t> anchor;  // NULL keeps the stored anchor
  if (stored_next != next) anchor = static_cast<unsigned>(in.next_date.day());
  ASSIGN_OR_RETURN(
      std::int64_t changed,
      db.execute("UPDATE schedules SET name = ?2, account_id = ?3, payee = ?4, memo = ?5, num = ?6, "
                 "amount = ?7, legs = ?8, frequency = ?9, next_date = ?10, "
                 "anchor_day = COALESCE(?11, anchor_day), end_date = ?12, remaining = ?13, "
                 "auto_enter = ?14, lead_days = ?15, modified_at = ?16 WHERE id = ?1",
                 id, std::string(ledger::trim_text(in.name)), in.account_id, in.payee, in.memo,
                 in.num, in.amount, write_legs(in.legs), std::string(frequency_name(in.frequency)),
                 next, anchor, date_text(in.end_date), in.remaining, in.auto_enter, in.lead_days,
                 ledger::now_stamp()));
  if (changed == 0) return CoreError::not_found("schedule " + id);
  return id;
}

Result<std::string> insert_row(db::LedgerDb& db, const ScheduleInput& in) {
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  const std::string stamp = ledger::now_stamp();
  TRY(db.execute(
      "INSERT INTO schedules (id, name, account_id, payee, memo, num, amount, legs, frequency, "
      "next_date, anchor_day, end_date, remaining, auto_enter, lead_days, last_entered, "
      "created_at, modified_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, NULL, ?16, ?16)",
      id, std::string(ledger::trim_text(in.name)), in.account_id, in.payee, in.memo, in.num,
      in.amount, write_legs(in.legs), std::string(frequency_name(in.frequency)),
      ledger::format_date(in.next_date), static_cast<std::int64_t>(static_cast<unsigned>(in.next_date.day())),
      date_text(in.end_date), in.remaining, in.auto_enter, in.lead_days, stamp));
  return id;
}

}  // namespace

Result<ScheduleList> list_schedules(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<StoredSchedule> rows,
                   db.query_all(std::string(kSelectSchedules) + " ORDER BY s.next_date, s.name",
                                read_stored_row));
  ASSIGN_OR_RETURN(AccountNames names, read_account_names(db));
  ScheduleList list;
  for (const StoredSchedule& row : rows) {
    auto view = view_from_stored(names, row);
    if (!view) {
      list.unreadable.push_back(
          UnreadableSchedule{row.id, row.name, view.error().display(), view_without_dates(names, row), row.next_date,
                             row.end_date});
      continue;
    }
    ASSIGN_OR_RETURN(ScheduleView filled, fill_loan_amounts(db, *view));
    list.schedules.push_back(std::move(filled));
  }
  return list;
}

Result<ScheduleView> load_schedule(db::LedgerDb& db, const std::string& id) {
  ASSIGN_OR_RETURN(auto row, db.query_opt(std::string(kSelectSchedules) + " WHERE s.id = ?1",
                                          read_stored_row, id));
  if (!row) return CoreError::not_found("schedule " + id);
  ASSIGN_OR_RETURN(AccountNames names, read_account_names(db));
  ASSIGN_OR_RETURN(ScheduleView view, view_from_stored(names, *row));
  return fill_loan_amounts(db, view);
}

Result<ScheduleList> due_schedules(db::LedgerDb& db, const Date& today) {
  ASSIGN_OR_RETURN(ScheduleList all, list_schedules(db));
  ScheduleList due;
  due.unreadable = std::move(all.unreadable);
  for (ScheduleView& s : all.schedules) {
    if (is_due(s.next_date, s.auto_enter, s.lead_days, today)) due.schedules.push_back(std::move(s));
  }
  return due;
}

Result<ScheduleView> fill_loan_amounts(db::LedgerDb& db, const ScheduleView& view) {
  std::vector<loan::LegAmount> legs;
  legs.reserve(view.legs.size());
  for (const LegView& leg : view.legs) legs.push_back({leg.account_id, leg.amount});
  ASSIGN_OR_RETURN(std::optional<std::vector<loan::LegAmount>> split,
                   loan::payment_splits(db, legs, view.next_date));
  if (!split) return view;
  ScheduleView filled = view;
  __int128 sum = 0;
  for (std::size_t i = 0; i < filled.legs.size(); ++i) {
    filled.legs[i].amount = (*split)[i].amount;
    sum += (*split)[i].amount;
  }
  // The account's posting balances the legs; a sum with no 64-bit negation cannot be booked.
  if (-sum > INT64_MAX || -sum < INT64_MIN) return CoreError::db("integer overflow");
  filled.amount = static_cast<std::int64_t>(-sum);
  return filled;
}

Result<ScheduleView> save_schedule(db::LedgerDb& db, const ScheduleInput& input) {
  TRY(check_input(db, input));
  std::string id;
  if (input.id && !input.id->empty()) {
    ASSIGN_OR_RETURN(id, update_row(db, input, *input.id));
  } else {
    ASSIGN_OR_RETURN(id, insert_row(db, input));
  }
  return load_schedule(db, id);
}

Result<void> delete_schedule(db::LedgerDb& db, const std::string& id) {
  ASSIGN_OR_RETURN(std::int64_t removed, db.execute("DELETE FROM schedules WHERE id = ?1", id));
  if (removed == 0) return CoreError::not_found("schedule " + id);
  return Ok();
}

}  // namespace tessary::schedule
