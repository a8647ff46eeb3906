// The planner settings in `meta`; see retire/settings.h.
#include "core/retire/settings.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "core/ledger/accounts.h"

namespace tessary::retire {

namespace {

constexpr const char* kBirthDate = "retire.birth_date";
constexpr const char* kRetireAge = "retire.retire_age";
constexpr const char* kPlanToAge = "retire.plan_to_age";
constexpr const char* kRealReturn = "retire.real_return_bps";
constexpr const char* kSsFra = "retire.ss_fra_monthly";
constexpr const char* kSsClaimAge = "retire.ss_claim_age";
constexpr const char* kSpend = "retire.spend_monthly";
constexpr const char* kInflation = "retire.inflation_bps";

const std::string kRead = "SELECT value FROM meta WHERE key = ?1";
const std::string kWrite =
    "INSERT INTO meta(key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
const std::string kRemove = "DELETE FROM meta WHERE key = ?1";

Result<std::optional<std::string>> read_key(db::LedgerDb& db, const char* key) {
  return db.query_opt(kRead, db::read_text0, key);
}

// An optional "+", then decimal digits only, within 32 bits and at most kMaxAge.
std::optional<std::uint32_t> parse_age(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > kMaxAge) return std::nullopt;
  return value;
}

std::optional<double> parse_real(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

Result<void> write_key(db::LedgerDb& db, const char* key, const std::string& value) {
  TRY(db.execute(kWrite, key, value));
  return Ok();
}

template <typename T, typename F>
Result<void> write_or_remove(db::LedgerDb& db, const char* key, const std::optional<T>& value, F format) {
  if (value) return write_key(db, key, format(*value));
  TRY(db.execute(kRemove, key));
  return Ok();
}

}  // namespace

std::string format_claim_age(double age) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, age, std::chars_format::fixed);
  if (ec != std::errc()) return "0";  // cannot happen for a finite double in 400 characters
  return std::string(buf, end);
}

Result<Settings> load_settings(db::LedgerDb& db) {
  Settings s;
  ASSIGN_OR_RETURN(auto birth, read_key(db, kBirthDate));
  if (birth) {
    auto date = ledger::parse_date(*birth);
    if (date) s.birth_date = *date;
  }
  ASSIGN_OR_RETURN(auto retire, read_key(db, kRetireAge));
  if (retire) s.retire_age = parse_age(*retire).value_or(65);
  ASSIGN_OR_RETURN(auto plan_to, read_key(db, kPlanToAge));
  if (plan_to) s.plan_to_age = parse_age(*plan_to).value_or(90);
  ASSIGN_OR_RETURN(auto real_return, read_key(db, kRealReturn));
  if (real_return) s.real_return_bps = money::parse_plain_integer(*real_return).value_or(0);
  ASSIGN_OR_RETURN(auto fra, read_key(db, kSsFra));
  if (fra) s.ss_fra_monthly = money::parse_plain_integer(*fra);
  ASSIGN_OR_RETURN(auto claim, read_key(db, kSsClaimAge));
  if (claim) s.ss_claim_age = parse_real(*claim);
  ASSIGN_OR_RETURN(auto spend, read_key(db, kSpend));
  if (spend) s.spend_monthly = money::parse_plain_integer(*spend);
  ASSIGN_OR_RETURN(auto inflation, read_key(db, kInflation));
  if (inflation) s.inflation_bps = money::parse_plain_integer(*inflation).value_or(250);
  return s;
}

Result<void> set_settings(db::LedgerDb& db, const Settings& s) {
  if (s.plan_to_age <= s.retire_age) {
    return CoreError::invalid("plan-to age must be after retirement age");
  }
  if (s.plan_to_age > kMaxAge) return CoreError::invalid("plan-to age must be 150 or less");
  auto integer = [](std::int64_t n) { return std::to_string(n); };
  // Eight statements: a failure part-way must not leave half of the settings changed.
  return db::with_savepoint(db, "retire_settings", [&]() -> Result<void> {
    if (s.birth_date) {
      TRY(write_key(db, kBirthDate, ledger::format_date(*s.birth_date)));
    } else {
      TRY(db.execute("DELETE FROM meta WHERE key = 'retire.birth_date'"));
    }
    TRY(write_key(db, kRetireAge, std::to_string(s.retire_age)));
    TRY(write_key(db, kPlanToAge, std::to_string(s.plan_to_age)));
    TRY(write_key(db, kRealReturn, integer(s.real_return_bps)));
    TRY(write_key(db, kInflation, integer(s.inflation_bps)));
    TRY(write_or_remove(db, kSsFra, s.ss_fra_monthly, integer));
    TRY(write_or_remove(db, kSsClaimAge, s.ss_claim_age, format_claim_age));
    TRY(write_or_remove(db, kSpend, s.spend_monthly, integer));
    return Ok();
  });
}

}  // namespace tessary::retire
