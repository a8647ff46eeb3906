// Account matching and learned sources; see statements/matching.h.
#include "core/connect/stmtfile/matching.h"

namespace tessary::connect::stmtfile {

namespace {

Result<std::string> read_id(const db::Statement& row) { return row.text(0); }
Result<std::optional<std::string>> read_opt(const db::Statement& row) { return row.opt_text(0); }

// The account for one ending and how it was found; nothing when no look-up yields one.
Result<std::optional<std::pair<std::string, std::string>>> match_ending(db::LedgerDb& db, const std::string& bank,
                                                                      const std::string& ending) {
  using Found = std::optional<std::pair<std::string, std::string>>;
  ASSIGN_OR_RETURN(auto learned, db.query_opt("SELECT account_id FROM statement_sources WHERE bank = ?1 AND mask = ?2",
                                              read_id, bank, ending));
  if (learned) return Found({*learned, "learned"});
  ASSIGN_OR_RETURN(auto linked, db.query_opt("SELECT account_id FROM link_accounts WHERE mask = ?1 AND account_id IS "
                                             "NOT NULL LIMIT 1",
                                             read_id, ending));
  if (linked) return Found({*linked, "link"});
  ASSIGN_OR_RETURN(auto earlier, db.query_opt("SELECT account_id FROM statements WHERE account_mask = ?1 AND "
                                              "account_id IS NOT NULL LIMIT 1",
                                              read_id, ending));
  if (earlier) return Found({*earlier, "link"});
  // The ending is bound, never spliced: LIKE sees it as a pattern only through its own text.
  ASSIGN_OR_RETURN(auto named, db.query_opt("SELECT id FROM accounts WHERE kind NOT IN ('income','expense','equity') "
                                            "AND name LIKE '%' || ?1 || '%' ESCAPE '\\' ORDER BY closed, name LIMIT 1",
                                            read_id, db::escape_like(ending)));
  if (named) return Found({*named, "name"});
  return Found();
}

}  // namespace

Result<InspectedStatement> match_account(db::LedgerDb& db, const StatementInspection& inspection,
                                         const fs::path& folder) {
  InspectedStatement out;
  out.inspection = inspection;
  const std::string bank = inspection.bank.value_or("");
  for (const std::string& ending : inspection.masks) {
    ASSIGN_OR_RETURN(auto found, match_ending(db, bank, ending));
    if (!found) continue;
    out.account_id = found->first;
    out.matched_by = found->second;
    break;
  }
  if (!out.account_id) return out;
  ASSIGN_OR_RETURN(auto name, db.query_opt("SELECT name FROM accounts WHERE id = ?1", read_id, *out.account_id));
  out.account_name = name;
  if (!inspection.period) return out;
  ASSIGN_OR_RETURN(auto stored, db.query_opt("SELECT path FROM statements WHERE account_id = ?1 AND period = ?2 AND "
                                             "path IS NOT NULL",
                                             read_opt, *out.account_id, *inspection.period));
  if (stored && *stored) {
    const auto full = statements::resolve_statement_path(**stored, folder);
    std::error_code ec;
    out.already_filed = full && fs::exists(*full, ec);
  }
  return out;
}

Result<void> learn_source(db::LedgerDb& db, const SourceChoice& choice) {
  if (!choice.bank || !choice.mask) return Ok();
  TRY(db.execute("INSERT INTO statement_sources(bank, mask, account_id) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT(bank, mask) DO UPDATE SET account_id = excluded.account_id",
                 *choice.bank, *choice.mask, choice.account_id));
  return Ok();
}

}  // namespace tessary::connect::stmtfile
