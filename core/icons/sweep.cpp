// The payee sweep's candidates and the same-shop payees.
#include "core/icons/sweep.h"

#include "core/icons/guess.h"

namespace tessary::icons {

namespace {

using IdName = std::pair<std::string, std::string>;

Result<IdName> read_id_name(const db::Statement& r) {
  ASSIGN_OR_RETURN(std::string id, r.text(0));
  ASSIGN_OR_RETURN(std::string name, r.text(1));
  return IdName{std::move(id), std::move(name)};
}

}  // namespace

Result<std::vector<SweepCandidate>> payees_to_sweep(db::LedgerDb& db, std::uint64_t limit) {
  ASSIGN_OR_RETURN(std::vector<IdName> payees,
                   // The latest use per payee is one step down the payee-date index, not a join
                   // over every transaction.
                   db.query_all("SELECT p.id, p.name, "
                                "(SELECT MAX(t.date) FROM transactions t WHERE t.payee_id = p.id) AS last_used "
                                "FROM payees p "
                                "WHERE NOT EXISTS (SELECT 1 FROM payee_icons i WHERE i.payee_id = p.id) "
                                "ORDER BY last_used DESC NULLS LAST, p.name COLLATE NOCASE",
                                read_id_name));
  std::vector<SweepCandidate> out;
  for (auto& [id, name] : payees) {
    if (limit > 0 && out.size() >= limit) break;
    std::optional<std::string> domain = guess_payee_domain(name);
    if (!domain) continue;
    out.push_back({std::move(id), std::move(name), std::move(*domain)});
  }
  return out;
}

Result<std::uint64_t> count_payees_to_sweep(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<SweepCandidate> all, payees_to_sweep(db, 0));
  return std::uint64_t(all.size());
}

Result<std::vector<IdName>> same_shop_payees(db::LedgerDb& db, std::string_view payee_id) {
  ASSIGN_OR_RETURN(std::string name, db.query_one("SELECT name FROM payees WHERE id = ?1", db::read_text0, payee_id));
  const std::optional<std::string> word = shop_word(name);
  if (!word) return std::vector<IdName>{};
  ASSIGN_OR_RETURN(std::vector<IdName> others,
                   db.query_all("SELECT p.id, p.name FROM payees p WHERE p.id <> ?1 AND NOT EXISTS "
                                "(SELECT 1 FROM payee_icons i WHERE i.payee_id = p.id AND i.logo_b64 IS NOT NULL) "
                                "ORDER BY p.name",
                                read_id_name, payee_id));
  std::vector<IdName> out;
  for (IdName& row : others) {
    if (shop_word(row.second) == word) out.push_back(std::move(row));
  }
  return out;
}

}  // namespace tessary::icons
