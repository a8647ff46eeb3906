// Income streams; see retire/streams.h.
#include "core/retire/streams.h"

#include <cmath>

#include "core/ledger/accounts.h"
#include "core/retire/points.h"

namespace tessary::retire {

Result<Stream> save_stream(db::LedgerDb& db, const Stream& in) {
  Stream s = in;
  s.name = std::string(ledger::trim_text(in.name));
  if (s.name.empty()) return CoreError::invalid("stream name is empty");
  ASSIGN_OR_RETURN(std::string home, ledger::home_currency(db));
  if (s.currency) {
    std::string code(ledger::trim_text(*s.currency));
    if (code.empty() || code == home) {
      s.currency.reset();
    } else {
      TRY(ledger::currency_minor_units(db, code));
      s.currency = code;
    }
  }
  const std::string stamp = ledger::now_stamp();
  if (s.id.empty()) {
    ASSIGN_OR_RETURN(s.id, ledger::new_id());
  }
  if (s.lump) {
    s.end_age.reset();
    s.cola_bps = 0;
    s.pension = false;
    s.work = false;
  }
  TRY(db.execute(
      "INSERT INTO income_streams (id, name, monthly, start_age, end_age, cola_bps, currency, pension, "
      "created_at, modified_at, work, lump) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?9, ?8, ?8, ?10, ?11) "
      "ON CONFLICT(id) DO UPDATE SET name = excluded.name, monthly = excluded.monthly, "
      "start_age = excluded.start_age, end_age = excluded.end_age, cola_bps = excluded.cola_bps, "
      "currency = excluded.currency, pension = excluded.pension, modified_at = excluded.modified_at, "
      "work = excluded.work, lump = excluded.lump",
      s.id, s.name, s.monthly, s.start_age, s.end_age, s.cola_bps, s.currency, stamp, s.pension, s.work, s.lump));
  // The name goes back as received: the page shows what the user typed until it reloads.
  s.name = in.name;
  return s;
}

Result<void> record_stream_point(db::LedgerDb& db, const std::string& stream_id, const Date& today) {
  struct Row {
    std::int64_t monthly;
    std::optional<std::string> currency;
    double start_age;
    bool pension;
  };
  ASSIGN_OR_RETURN(auto row, db.query_opt("SELECT monthly, currency, start_age, pension FROM income_streams WHERE id = ?1",
                                          [](const db::Statement& r) -> Result<Row> {
                                            Row row;
                                            ASSIGN_OR_RETURN(row.monthly, r.integer(0));
                                            ASSIGN_OR_RETURN(row.currency, r.opt_text(1));
                                            ASSIGN_OR_RETURN(row.start_age, r.real(2));
                                            ASSIGN_OR_RETURN(std::int64_t pension, r.integer(3));
                                            row.pension = pension != 0;
                                            return row;
                                          },
                                          stream_id));
  if (!row) return CoreError::not_found("income stream " + stream_id);
  if (row->monthly <= 0 || !row->pension) return Ok();
  std::string currency;
  if (row->currency) {
    currency = *row->currency;
  } else {
    ASSIGN_OR_RETURN(currency, ledger::home_currency(db));
  }
  ASSIGN_OR_RETURN(std::vector<IncomePoint> points, list_income_points(db, std::string("stream"), stream_id));
  // Listed oldest first within a part, so the last match is the latest.
  const IncomePoint* own = nullptr;
  for (const IncomePoint& p : points) {
    if (p.part == "own" && p.as_of <= today && p.currency == currency) own = &p;
  }
  NewIncomePoint point;
  point.source_kind = "stream";
  point.source_id = stream_id;
  point.as_of = today;
  point.currency = currency;
  point.start_age = static_cast<std::int64_t>(std::round(row->start_age));
  if (own != nullptr) {
    point.part = "spousal";
    point.monthly = row->monthly - own->monthly;
    point.note = "the planner's figure less the own benefit read on " + ledger::format_date(own->as_of);
    if (point.monthly <= 0) return Ok();
  } else {
    point.monthly = row->monthly;
  }
  const IncomePoint* latest = nullptr;
  for (const IncomePoint& p : points) {
    if (p.part == point.part) latest = &p;
  }
  if (latest != nullptr && (latest->monthly == point.monthly || latest->as_of > today)) return Ok();
  return set_income_point(db, point);
}

Result<Stream> save_stream_and_point(db::LedgerDb& db, const Stream& stream, const Date& today) {
  return db::with_savepoint(db, "retire_stream", [&]() -> Result<Stream> {
    ASSIGN_OR_RETURN(Stream saved, save_stream(db, stream));
    TRY(record_stream_point(db, saved.id, today));
    return saved;
  });
}

Result<std::vector<Stream>> load_streams(db::LedgerDb& db) {
  return db.query_all(
      "SELECT id, name, monthly, start_age, end_age, cola_bps, currency, pension, work, lump "
      "FROM income_streams ORDER BY start_age, name",
      [](const db::Statement& r) -> Result<Stream> {
        Stream s;
        ASSIGN_OR_RETURN(s.id, r.text(0));
        ASSIGN_OR_RETURN(s.name, r.text(1));
        ASSIGN_OR_RETURN(s.monthly, r.integer(2));
        ASSIGN_OR_RETURN(s.start_age, r.real(3));
        ASSIGN_OR_RETURN(s.end_age, r.opt_real(4));
        ASSIGN_OR_RETURN(s.cola_bps, r.integer(5));
        ASSIGN_OR_RETURN(s.currency, r.opt_text(6));
        ASSIGN_OR_RETURN(std::int64_t pension, r.integer(7));
        ASSIGN_OR_RETURN(std::int64_t work, r.integer(8));
        ASSIGN_OR_RETURN(std::int64_t lump, r.integer(9));
        s.pension = pension != 0;
        s.work = work != 0;
        s.lump = lump != 0;
        return s;
      });
}

Result<void> delete_stream(db::LedgerDb& db, const std::string& id) {
  return db::with_savepoint(db, "retire_stream_delete", [&]() -> Result<void> {
    TRY(db.execute("DELETE FROM income_points WHERE source_kind = 'stream' AND source_id = ?1", id));
    TRY(db.execute("DELETE FROM income_streams WHERE id = ?1", id));
    return Ok();
  });
}

}  // namespace tessary::retire
