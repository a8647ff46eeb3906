// Income points; see retire/points.h.
#include "core/retire/points.h"

#include <map>

#include "core/ledger/accounts.h"

namespace tessary::retire {

Result<void> set_income_point(db::LedgerDb& db, const NewIncomePoint& p) {
  if (!p.part.empty() && p.part != "own" && p.part != "spousal") {
    return CoreError::invalid("unknown income part '" + p.part + "'");
  }
  std::string currency;
  if (p.source_kind == "account") {
    ASSIGN_OR_RETURN(ledger::LedgerAccount account, ledger::get_account(db, p.source_id));
    currency = p.currency.value_or(account.currency);
  } else if (p.source_kind == "stream") {
    ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT currency FROM income_streams WHERE id = ?1",
                                            db::read_opt_text0, p.source_id));
    if (!row) return CoreError::not_found("income stream " + p.source_id);
    if (p.currency) {
      currency = *p.currency;
    } else if (*row) {
      currency = **row;
    } else {
      ASSIGN_OR_RETURN(currency, ledger::home_currency(db));
    }
  } else {
    return CoreError::invalid("unknown income source kind '" + p.source_kind + "'");
  }
  TRY(ledger::currency_minor_units(db, currency));
  TRY(db.execute(
      "INSERT INTO income_points (source_kind, source_id, part, as_of, monthly, currency, start_age, "
      "source, estimate, note, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
      "ON CONFLICT (source_kind, source_id, part, as_of) DO UPDATE SET monthly = excluded.monthly, "
      "currency = excluded.currency, start_age = excluded.start_age, source = excluded.source, "
      "estimate = excluded.estimate, note = excluded.note",
      p.source_kind, p.source_id, p.part, ledger::format_date(p.as_of), p.monthly, currency, p.start_age,
      p.source, p.estimate, p.note, ledger::now_stamp()));
  return Ok();
}

Result<std::vector<IncomePoint>> list_income_points(db::LedgerDb& db,
                                                    const std::optional<std::string>& source_kind,
                                                    const std::optional<std::string>& source_id) {
  struct Row {
    IncomePoint point;
    std::string as_of;
  };
  ASSIGN_OR_RETURN(
      std::vector<Row> rows,
      db.query_all(
          "SELECT p.source_kind, p.source_id, p.part, COALESCE(a.name, s.name), p.as_of, p.monthly, "
          "p.currency, p.start_age, p.source, p.estimate, p.note FROM income_points p "
          "LEFT JOIN accounts a ON p.source_kind = 'account' AND a.id = p.source_id "
          "LEFT JOIN income_streams s ON p.source_kind = 'stream' AND s.id = p.source_id "
          "WHERE COALESCE(a.name, s.name) IS NOT NULL AND (?1 IS NULL OR p.source_kind = ?1) "
          "AND (?2 IS NULL OR p.source_id = ?2) "
          "ORDER BY p.source_kind, p.source_id, p.part, p.as_of",
          [](const db::Statement& r) -> Result<Row> {
            Row row;
            ASSIGN_OR_RETURN(row.point.source_kind, r.text(0));
            ASSIGN_OR_RETURN(row.point.source_id, r.text(1));
            ASSIGN_OR_RETURN(row.point.part, r.text(2));
            ASSIGN_OR_RETURN(row.point.name, r.text(3));
            ASSIGN_OR_RETURN(row.as_of, r.text(4));
            ASSIGN_OR_RETURN(row.point.monthly, r.integer(5));
            ASSIGN_OR_RETURN(row.point.currency, r.text(6));
            ASSIGN_OR_RETURN(row.point.start_age, r.opt_integer(7));
            ASSIGN_OR_RETURN(row.point.source, r.text(8));
            ASSIGN_OR_RETURN(std::int64_t estimate, r.integer(9));
            row.point.estimate = estimate != 0;
            ASSIGN_OR_RETURN(row.point.note, r.opt_text(10));
            return row;
          },
          source_kind, source_id));
  std::map<std::string, std::uint32_t> digits;
  std::vector<IncomePoint> out;
  out.reserve(rows.size());
  for (Row& row : rows) {
    ASSIGN_OR_RETURN(row.point.as_of, ledger::parse_date(row.as_of));
    auto known = digits.find(row.point.currency);
    if (known == digits.end()) {
      ASSIGN_OR_RETURN(std::uint32_t d, ledger::currency_minor_units(db, row.point.currency));
      known = digits.emplace(row.point.currency, d).first;
    }
    row.point.minor_units = known->second;
    if (row.point.part == "spousal") row.point.name += " spousal";
    out.push_back(std::move(row.point));
  }
  return out;
}

Result<void> delete_income_point(db::LedgerDb& db, const std::string& source_kind, const std::string& source_id,
                                 const std::string& part, const Date& as_of) {
  TRY(db.execute("DELETE FROM income_points WHERE source_kind = ?1 AND source_id = ?2 AND part = ?3 AND as_of = ?4",
                 source_kind, source_id, part, ledger::format_date(as_of)));
  return Ok();
}

}  // namespace tessary::retire
