// Credit-score readings: listing, saving with its checks, removing; see budget/credit.h.
#include "core/budget/credit.h"

#include <algorithm>

namespace tessary::budget {
namespace {

constexpr std::int64_t kLowestScore = 300;   // the lowest score any bureau's models give
constexpr std::int64_t kHighestScore = 900;  // industry-specific models reach 900

const std::string kColumns = "id, as_of, source, bureau, model, score, note";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

Result<std::optional<CreditScoreReading>> find_reading(db::LedgerDb& db, const std::string& id) {
  return db.query_opt("SELECT " + kColumns + " FROM credit_scores WHERE id = ?1", read_reading_row, id);
}

}  // namespace

Result<CreditScoreReading> read_reading_row(const db::Statement& row) {
  CreditScoreReading r;
  ASSIGN_OR_RETURN(std::string id, row.text(0));
  r.id = std::move(id);
  ASSIGN_OR_RETURN(std::string as_of, row.text(1));
  Result<Date> date = ledger::parse_date(as_of);
  r.as_of = date.ok() ? *date : Date{std::chrono::year{1970}, std::chrono::January, std::chrono::day{1}};
  ASSIGN_OR_RETURN(r.source, row.text(2));
  ASSIGN_OR_RETURN(r.bureau, row.text(3));
  ASSIGN_OR_RETURN(r.model, row.text(4));
  ASSIGN_OR_RETURN(r.score, row.integer(5));
  ASSIGN_OR_RETURN(r.note, row.opt_text(6));
  return r;
}

Result<std::vector<CreditScoreReading>> list_readings(db::LedgerDb& db) {
  return db.query_all("SELECT " + kColumns + " FROM credit_scores ORDER BY as_of DESC, source", read_reading_row);
}

Result<CreditScoreReading> save_reading(db::LedgerDb& db, const CreditScoreReading& reading) {
  const std::string source(ledger::trim_text(reading.source));
  if (source.empty()) return CoreError::invalid("say where the score was read");
  if (reading.score < kLowestScore || reading.score > kHighestScore) {
    return CoreError::invalid("a credit score is between 300 and 900");
  }
  const std::string bureau = ascii_lower(ledger::trim_text(reading.bureau));
  if (!bureau.empty() && bureau != "experian" && bureau != "equifax" && bureau != "transunion") {
    return CoreError::invalid("the bureau is Experian, Equifax or TransUnion");
  }
  const std::optional<std::string> note =
      reading.note ? ledger::trimmed_or_none(std::string_view(*reading.note)) : std::nullopt;
  const std::string model(ledger::trim_text(reading.model));
  const std::string as_of = ledger::format_date(reading.as_of);
  const std::string stamp = ledger::now_stamp();

  std::string id;
  if (!reading.id) {
    ASSIGN_OR_RETURN(id, ledger::new_id());
    TRY(db.execute("INSERT INTO credit_scores(id, as_of, source, bureau, model, score, note, created_at, modified_at)\n"
                   "    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
                   id, as_of, source, bureau, model, reading.score, note, stamp));
  } else {
    id = *reading.id;
    ASSIGN_OR_RETURN(std::int64_t changed,
                     db.execute("UPDATE credit_scores SET as_of = ?2, source = ?3, bureau = ?4, model = ?5, "
                                "score = ?6, note = ?7, modified_at = ?8 WHERE id = ?1",
                                id, as_of, source, bureau, model, reading.score, note, stamp));
    if (changed == 0) return CoreError::not_found("reading " + id);
  }
  ASSIGN_OR_RETURN(std::optional<CreditScoreReading> stored, find_reading(db, id));
  if (!stored) return CoreError::not_found("reading " + id);
  return std::move(*stored);
}

Result<void> delete_reading(db::LedgerDb& db, const std::string& id) {
  TRY(db.execute("DELETE FROM credit_scores WHERE id = ?1", id));
  return Ok();
}

}  // namespace tessary::budget
