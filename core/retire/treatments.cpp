// Account treatments; see retire/treatments.h.
#include "core/retire/treatments.h"

#include <cmath>
#include <map>

#include "core/retire/points.h"

namespace tessary::retire {

std::string_view treatment_name(Treatment t) {
  switch (t) {
    case Treatment::Pension: return "pension";
    case Treatment::Excluded: return "excluded";
    case Treatment::Liquid: break;
  }
  return "liquid";
}

Treatment treatment_from_text(std::string_view text) {
  if (text == "excluded") return Treatment::Excluded;
  if (text == "pension") return Treatment::Pension;
  return Treatment::Liquid;
}

std::optional<Treatment> default_treatment(const ledger::LedgerAccount& a, bool include_closed) {
  using ledger::AccountKind;
  switch (a.kind) {
    case AccountKind::Income:
    case AccountKind::Expense:
    case AccountKind::Equity:
      return std::nullopt;
    case AccountKind::Checking:
    case AccountKind::Savings:
    case AccountKind::Credit:
    case AccountKind::Cash:
    case AccountKind::Brokerage:
    case AccountKind::Retirement:
      if (!a.separate && (include_closed || !a.closed)) return Treatment::Liquid;
      return Treatment::Excluded;
    default:
      return Treatment::Excluded;
  }
}

Result<void> set_treatment(db::LedgerDb& db, const AccountTreatment& t) {
  TRY(ledger::get_account(db, t.account_id));
  TRY(db.execute(
      "INSERT INTO retirement_accounts (account_id, treatment, monthly, start_age, end_age, cola_bps, access_age) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(account_id) DO UPDATE SET treatment = excluded.treatment, "
      "monthly = excluded.monthly, start_age = excluded.start_age, end_age = excluded.end_age, "
      "cola_bps = excluded.cola_bps, access_age = excluded.access_age",
      t.account_id, treatment_name(t.treatment), t.monthly, t.start_age, t.end_age, t.cola_bps, t.access_age));
  return Ok();
}

namespace {

// The pension figure as today's reading, unless the latest whole-figure reading already says it
// or is dated ahead (a statement dated later wins over a typed figure).
Result<void> record_treatment_point(db::LedgerDb& db, const AccountTreatment& t, const Date& today) {
  if (t.treatment != Treatment::Pension || !t.monthly || *t.monthly == 0) return Ok();
  ASSIGN_OR_RETURN(std::vector<IncomePoint> points,
                   list_income_points(db, std::string("account"), t.account_id));
  const IncomePoint* latest = nullptr;
  for (const IncomePoint& p : points) {
    if (p.part.empty() && (latest == nullptr || p.as_of > latest->as_of)) latest = &p;
  }
  if (latest != nullptr && (latest->monthly == *t.monthly || latest->as_of > today)) return Ok();
  NewIncomePoint point;
  point.source_kind = "account";
  point.source_id = t.account_id;
  point.as_of = today;
  point.monthly = *t.monthly;
  if (t.start_age && std::isfinite(*t.start_age)) {
    point.start_age = static_cast<std::int64_t>(std::round(*t.start_age));
  }
  return set_income_point(db, point);
}

}  // namespace

Result<void> save_treatment(db::LedgerDb& db, const AccountTreatment& t, const Date& today) {
  return db::with_savepoint(db, "retire_treatment", [&]() -> Result<void> {
    TRY(record_treatment_point(db, t, today));
    return set_treatment(db, t);
  });
}

Result<std::vector<std::string>> load_treatments(db::LedgerDb& db, bool include_closed) {
  using Entry = std::pair<std::string, std::string>;
  ASSIGN_OR_RETURN(std::vector<Entry> rows,
                   db.query_all("SELECT account_id, treatment FROM retirement_accounts",
                                [](const db::Statement& r) -> Result<Entry> {
                                  ASSIGN_OR_RETURN(std::string id, r.text(0));
                                  ASSIGN_OR_RETURN(std::string text, r.text(1));
                                  return Entry{std::move(id), std::move(text)};
                                }));
  std::map<std::string, Treatment> explicit_rows;
  for (const Entry& e : rows) explicit_rows.emplace(e.first, treatment_from_text(e.second));
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, ledger::list_accounts(db));
  std::vector<std::string> out;
  for (const ledger::LedgerAccount& a : accounts) {
    if (ledger::is_category(a.kind) || a.kind == ledger::AccountKind::Equity) continue;
    auto row = explicit_rows.find(a.id);
    Treatment t = row != explicit_rows.end() ? row->second
                                             : default_treatment(a, include_closed).value_or(Treatment::Excluded);
    if (t == Treatment::Liquid) out.push_back(a.id);
  }
  return out;
}

}  // namespace tessary::retire
