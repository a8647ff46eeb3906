// The payee hints of the phone pack; see payee_defaults_section in mobile/pack.h.
//
// Two kinds of hint, in this order:
//   per payee and account  from ledger::payee_defaults_of_pairs, for each distinct pair among the
//                          pack's transactions (the payee spelled as in its first row, trimmed);
//   per payee              from one query: the payee's newest entry, when it is one category
//                          posting against one other posting (a posting to the equity
//                          "Currency Exchange" does not count), gives that category.
#include <set>
#include <utility>

#include "core/base/ordering.h"
#include "core/ledger/payee_defaults.h"
#include "core/mobile/pack.h"

namespace tessary::mobile {
namespace {

// Each payee's newest entry (latest date, then latest created; names compared in ASCII lower
// case), its largest category account, how many category postings it has and how many others.
// The newest entry of each payee row is found through the (payee_id, date) index, so only the
// payees, not all entries, are ranked by name.
constexpr const char* kNewestEntriesSql =
    "WITH newest AS (\n"
    "  SELECT py.name, t.id, t.date, t.created_at, t.rowid AS row_order\n"
    "  FROM payees py JOIN transactions t ON t.id = (\n"
    "    SELECT t2.id FROM transactions t2 WHERE t2.payee_id = py.id\n"
    "    ORDER BY t2.date DESC, t2.created_at DESC, t2.rowid DESC LIMIT 1)),\n"
    "ranked AS (\n"
    "  SELECT name, id, ROW_NUMBER() OVER (PARTITION BY lower(name)\n"
    "         ORDER BY date DESC, created_at DESC, row_order DESC) AS rank\n"
    "  FROM newest)\n"
    "SELECT n.name,\n"
    "  MAX(CASE WHEN a.kind IN ('income', 'expense') THEN a.id END),\n"
    "  COALESCE(SUM(a.kind IN ('income', 'expense')), 0),\n"
    "  COALESCE(SUM(a.kind NOT IN ('income', 'expense')\n"
    "               AND NOT (a.kind = 'equity' AND a.name = 'Currency Exchange')), 0)\n"
    "FROM ranked n JOIN postings p ON p.transaction_id = n.id JOIN accounts a ON a.id = p.account_id\n"
    "WHERE n.rank = 1\n"
    "GROUP BY n.id\n"
    "ORDER BY lower(n.name), n.name";

struct NewestEntry {
  std::string name;
  std::optional<std::string> category_id;
  std::int64_t categories = 0;
  std::int64_t others = 0;
};

Result<NewestEntry> read_newest(const db::Statement& r) {
  NewestEntry e;
  ASSIGN_OR_RETURN(e.name, r.text(0));
  ASSIGN_OR_RETURN(e.category_id, r.opt_text(1));
  ASSIGN_OR_RETURN(e.categories, r.integer(2));
  ASSIGN_OR_RETURN(e.others, r.integer(3));
  return e;
}

bool is_category_kind(const std::optional<std::string>& kind) {
  return kind == std::optional<std::string>("income") || kind == std::optional<std::string>("expense");
}

}  // namespace

Result<std::vector<PackPayeeDefault>> payee_defaults_section(db::LedgerDb& db,
                                                             const std::vector<PackTransaction>& transactions,
                                                             const CategoryLookup& categories) {
  std::vector<ledger::PayeeAccount> pairs;
  std::set<std::pair<std::string, std::string>> seen;  // (lower-cased payee, account id)
  for (const PackTransaction& t : transactions) {
    if (!t.payee) continue;
    const std::string_view payee = ledger::trim_text(*t.payee);
    if (payee.empty()) continue;
    if (!seen.emplace(ordering::lowercase_key(payee), t.account_id).second) continue;
    pairs.push_back(ledger::PayeeAccount{std::string(payee), t.account_id});
  }
  ASSIGN_OR_RETURN(std::vector<ledger::PayeeDefaults> defaults, ledger::payee_defaults_of_pairs(db, pairs));
  std::vector<PackPayeeDefault> out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const ledger::PayeeDefaults& found = defaults[i];
    if (!found.found) continue;
    PackPayeeDefault hint;
    hint.payee = pairs[i].payee;
    hint.account_id = pairs[i].account_id;
    hint.amount = found.amount;
    if (found.other_account_id && is_category_kind(found.other_kind)) {
      if (auto path = categories.find(*found.other_account_id); path != categories.end()) hint.category = path->second;
    }
    out.push_back(std::move(hint));
  }
  ASSIGN_OR_RETURN(std::vector<NewestEntry> newest, db.query_all(kNewestEntriesSql, read_newest));
  for (const NewestEntry& e : newest) {
    if (e.categories != 1 || e.others != 1 || !e.category_id) continue;
    const std::string_view name = ledger::trim_text(e.name);
    if (name.empty()) continue;
    auto path = categories.find(*e.category_id);
    if (path == categories.end()) continue;
    out.push_back(PackPayeeDefault{std::string(name), std::nullopt, path->second, std::nullopt});
  }
  return out;
}

}  // namespace tessary::mobile
