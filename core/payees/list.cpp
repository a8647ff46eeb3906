// The payee list, lookups by name, aliases, and renaming, merging and deleting payees.
//
// Cost: the list runs six statements whatever the number of payees and joins them in memory by
// identifier and by exact name; the usual categories' paths come from one read of the accounts.
// Every statement that runs per keystroke or per merged payee comes from the statement cache.
#include "core/payees/list.h"

#include <algorithm>
#include <unordered_map>

#include "core/category_tree/tree.h"
#include "core/ledger/accounts.h"
#include "core/money/amounts.h"

namespace tessary::payees {

namespace {

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

struct TxnFigures {
  std::string payee_id;                  // the payee
  std::int64_t entries = 0;              // its transactions
  std::optional<std::string> last_date;  // their greatest date
  std::int64_t reconciled = 0;           // those holding an "R" posting
};

Result<TxnFigures> read_txn_figures(const db::Statement& row) {
  TxnFigures f;
  ASSIGN_OR_RETURN(f.payee_id, row.text(0));
  ASSIGN_OR_RETURN(f.entries, row.integer(1));
  ASSIGN_OR_RETURN(f.last_date, row.opt_text(2));
  ASSIGN_OR_RETURN(f.reconciled, row.integer(3));
  return f;
}

struct TextCount {
  std::string text;        // a payee text, identifier or alias
  std::string other;       // a second text (the alias, the category), empty when unused
  std::int64_t count = 0;  // the row's count, 0 when the statement has none
};

Result<TextCount> read_text_count(const db::Statement& row) {
  TextCount c;
  ASSIGN_OR_RETURN(c.text, row.text(0));
  ASSIGN_OR_RETURN(c.count, row.integer(1));
  return c;
}

Result<TextCount> read_text_pair(const db::Statement& row) {
  TextCount c;
  ASSIGN_OR_RETURN(c.text, row.text(0));
  ASSIGN_OR_RETURN(c.other, row.text(1));
  return c;
}

Result<TextCount> read_pair_count(const db::Statement& row) {
  TextCount c;
  ASSIGN_OR_RETURN(c.text, row.text(0));
  ASSIGN_OR_RETURN(c.other, row.text(1));
  ASSIGN_OR_RETURN(c.count, row.integer(2));
  return c;
}

}  // namespace

// ---------------------------------------------------------------- reading

Result<std::vector<PayeeSummary>> list(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<TextCount> rows,
                   db.query_all("SELECT id, name FROM payees ORDER BY name COLLATE NOCASE", read_text_pair));
  std::vector<PayeeSummary> out;
  out.reserve(rows.size());
  std::unordered_map<std::string, std::size_t> by_id;
  std::unordered_map<std::string, std::size_t> by_name;
  for (TextCount& row : rows) {
    PayeeSummary p;
    p.id = std::move(row.text);
    p.name = std::move(row.other);
    by_id.emplace(p.id, out.size());
    by_name.emplace(p.name, out.size());
    out.push_back(std::move(p));
  }

  ASSIGN_OR_RETURN(std::vector<TxnFigures> figures,
                   db.query_all("SELECT t.payee_id, COUNT(*), MAX(t.date), "
                                "SUM(EXISTS (SELECT 1 FROM postings p WHERE p.transaction_id = t.id "
                                "AND p.status = 'R')) "
                                "FROM transactions t WHERE t.payee_id IS NOT NULL GROUP BY t.payee_id",
                                read_txn_figures));
  for (TxnFigures& f : figures) {
    auto at = by_id.find(f.payee_id);
    if (at == by_id.end()) continue;  // a stale identifier names no listed payee
    PayeeSummary& p = out[at->second];
    p.entries = f.entries;
    p.last_used = std::move(f.last_date);
    p.reconciled = f.reconciled;
  }

  // Bills and downloads name their payee as text, matched exactly.
  for (const char* sql : {"SELECT payee, COUNT(*) FROM schedules WHERE payee IS NOT NULL GROUP BY payee",
                          "SELECT payee, COUNT(*) FROM pending_txns WHERE payee IS NOT NULL GROUP BY payee"}) {
    ASSIGN_OR_RETURN(std::vector<TextCount> counts, db.query_all(sql, read_text_count));
    for (const TextCount& c : counts) {
      if (auto at = by_name.find(c.text); at != by_name.end()) out[at->second].references += c.count;
    }
  }

  ASSIGN_OR_RETURN(std::vector<TextCount> aliases,
                   db.query_all("SELECT payee_id, alias FROM payee_aliases ORDER BY alias COLLATE NOCASE",
                                read_text_pair));
  for (TextCount& a : aliases) {
    if (auto at = by_id.find(a.text); at != by_id.end()) out[at->second].aliases.push_back(std::move(a.other));
  }

  // Per payee, the category with the most postings; among equal counts the smallest identifier,
  // since the rows of one payee come in identifier order and only a greater count replaces.
  ASSIGN_OR_RETURN(std::vector<TextCount> uses,
                   db.query_all("SELECT t.payee_id, p.account_id, COUNT(*) FROM transactions t "
                                "JOIN postings p ON p.transaction_id = t.id "
                                "JOIN accounts a ON a.id = p.account_id "
                                "WHERE t.payee_id IS NOT NULL AND a.kind IN ('income', 'expense') "
                                "GROUP BY t.payee_id, p.account_id ORDER BY t.payee_id, p.account_id",
                                read_pair_count));
  std::unordered_map<std::string, std::pair<std::int64_t, std::string>> usual;
  for (TextCount& u : uses) {
    auto [at, inserted] = usual.try_emplace(u.text, u.count, u.other);
    if (!inserted && u.count > at->second.first) at->second = {u.count, std::move(u.other)};
  }
  if (usual.empty()) return out;

  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> accounts, ledger::list_accounts(db));
  category_tree::PathBook paths(accounts);
  for (const auto& [payee_id, candidate] : usual) {
    auto at = by_id.find(payee_id);
    if (at == by_id.end()) continue;
    ASSIGN_OR_RETURN(out[at->second].usual_category, paths.path_of(candidate.second));
  }
  return out;
}

Result<std::vector<std::string>> names_by_prefix(db::LedgerDb& db, std::string_view prefix, std::int64_t limit) {
  const std::int64_t clamped = std::clamp<std::int64_t>(limit, 1, 200);
  const std::string pattern = std::string(prefix) + "%";
  const std::string exact(ledger::trim_text(prefix));
  return db.query_all("SELECT name FROM payees WHERE name LIKE ?1 "
                      "ORDER BY lower(name) = lower(?3) DESC, name COLLATE NOCASE, name LIMIT ?2",
                      db::read_text0, pattern, clamped, exact);
}

Result<std::optional<std::string>> find_by_name(db::LedgerDb& db, std::string_view name) {
  return db.query_opt("SELECT id FROM payees WHERE name = ?1 COLLATE NOCASE", db::read_text0, name);
}

Result<std::string> name_of(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(auto name, db.query_opt("SELECT name FROM payees WHERE id = ?1", db::read_text0, id));
  if (!name) return CoreError::not_found("payee " + std::string(id));
  return std::move(*name);
}

// ---------------------------------------------------------------- identity and aliases

Result<std::string> ensure(db::LedgerDb& db, std::string_view name) {
  const std::string trimmed(ledger::trim_text(name));
  if (trimmed.empty()) return CoreError::invalid("a payee needs a name");
  ASSIGN_OR_RETURN(auto found, find_by_name(db, trimmed));
  if (found) return std::move(*found);
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  TRY(db.execute("INSERT INTO payees(id, name, created_at, modified_at) VALUES (?1, ?2, ?3, ?3)", id, trimmed,
                 ledger::now_stamp()));
  // Downloads under this name now mean the new payee, not the one the alias pointed at.
  TRY(db.execute("DELETE FROM payee_aliases WHERE alias = ?1", trimmed));
  return id;
}

Result<void> keep_alias(db::LedgerDb& db, std::string_view old_name, std::string_view new_name,
                        std::string_view payee_id) {
  TRY(db.execute("DELETE FROM payee_aliases WHERE alias = ?1", new_name));
  if (same_ignoring_ascii_case(old_name, new_name)) return Ok();
  TRY(db.execute("INSERT OR REPLACE INTO payee_aliases(alias, payee_id) VALUES (?1, ?2)", old_name, payee_id));
  return Ok();
}

Result<void> forget_alias(db::LedgerDb& db, std::string_view alias) {
  TRY(db.execute("DELETE FROM payee_aliases WHERE alias = ?1", ledger::trim_text(alias)));
  return Ok();
}

// ---------------------------------------------------------------- changing

Result<PayeeMergeResult> rename(db::LedgerDb& db, std::string_view id, std::string_view new_name) {
  const std::string name(ledger::trim_text(new_name));
  if (name.empty()) return CoreError::invalid("a payee needs a name");
  ASSIGN_OR_RETURN(std::string old_name, name_of(db, id));
  // Another payee of the name, whatever its letter case, takes this one in; the one spelled
  // exactly so goes first. Asking for any payee of the name could answer this payee itself and
  // leave a twin that differs only in letter case, whose name the rename then collides with.
  ASSIGN_OR_RETURN(auto holder, db.query_opt("SELECT id FROM payees WHERE name = ?1 COLLATE NOCASE AND id <> ?2 "
                                             "ORDER BY name = ?1 DESC LIMIT 1",
                                             db::read_text0, name, id));
  if (holder) {
    ASSIGN_OR_RETURN(PayeeMergeResult merged, merge(db, {std::string(id)}, *holder));
    merged.removed = 1;
    return merged;
  }
  TRY(db::with_savepoint(db, "payee_rename", [&] { return rename_rows(db, id, name, old_name); }));
  return PayeeMergeResult{};
}

Result<void> rename_rows(db::LedgerDb& db, std::string_view id, std::string_view new_name,
                         std::string_view old_name) {
  TRY(db.execute("UPDATE payees SET name = ?2, modified_at = ?3 WHERE id = ?1", id, new_name, ledger::now_stamp()));
  TRY(db.execute("UPDATE schedules SET payee = ?2, modified_at = ?3 WHERE payee = ?1", old_name, new_name,
                 ledger::now_stamp()));
  TRY(db.execute("UPDATE pending_txns SET payee = ?2 WHERE payee = ?1", old_name, new_name));
  return keep_alias(db, old_name, new_name, id);
}

Result<PayeeMergeResult> merge(db::LedgerDb& db, const std::vector<std::string>& from, std::string_view into) {
  ASSIGN_OR_RETURN(std::string kept_name, name_of(db, into));
  std::vector<std::string> merged_in;
  for (const std::string& id : from) {
    if (id != into) merged_in.push_back(id);
  }
  if (merged_in.empty()) return CoreError::invalid("pick at least one other payee to merge in");

  return db::with_savepoint(db, "payee_merge", [&]() -> Result<PayeeMergeResult> {
    PayeeMergeResult total;
    for (const std::string& id : merged_in) {
      // A payee listed twice is gone by its second turn and fails here, undoing the whole merge.
      ASSIGN_OR_RETURN(std::string name, name_of(db, id));
      ASSIGN_OR_RETURN(std::int64_t reconciled,
                       db.query_one("SELECT COUNT(*) FROM transactions t WHERE t.payee_id = ?1 AND EXISTS "
                                    "(SELECT 1 FROM postings p WHERE p.transaction_id = t.id AND p.status = 'R')",
                                    db::read_int0, id));
      ASSIGN_OR_RETURN(std::int64_t entries,
                       db.execute("UPDATE transactions SET payee_id = ?2, modified_at = ?3 WHERE payee_id = ?1", id,
                                  into, ledger::now_stamp()));
      ASSIGN_OR_RETURN(std::int64_t bills,
                       db.execute("UPDATE schedules SET payee = ?2, modified_at = ?3 WHERE payee = ?1", name,
                                  kept_name, ledger::now_stamp()));
      ASSIGN_OR_RETURN(std::int64_t downloads,
                       db.execute("UPDATE pending_txns SET payee = ?2 WHERE payee = ?1", name, kept_name));
      TRY(db.execute("UPDATE OR REPLACE payee_aliases SET payee_id = ?2 WHERE payee_id = ?1", id, into));
      TRY(keep_alias(db, name, kept_name, into));
      TRY(db.execute("DELETE FROM payees WHERE id = ?1", id));
      total.entries += entries;
      total.reconciled += reconciled;
      total.references += bills + downloads;
      total.removed += 1;
    }
    return total;
  });
}

Result<void> delete_payee(db::LedgerDb& db, std::string_view id) {
  ASSIGN_OR_RETURN(std::string name, name_of(db, id));
  ASSIGN_OR_RETURN(std::int64_t uses,
                   db.query_one("SELECT (SELECT COUNT(*) FROM transactions WHERE payee_id = ?1) + "
                                "(SELECT COUNT(*) FROM schedules WHERE payee = ?2) + "
                                "(SELECT COUNT(*) FROM pending_txns WHERE payee = ?2)",
                                db::read_int0, id, name));
  if (uses > 0) {
    return CoreError::invalid(name + " is still used by " + std::to_string(uses) +
                              (uses == 1 ? " entry" : " entries") + "; merge it instead");
  }
  TRY(db.execute("DELETE FROM payees WHERE id = ?1", id));
  return Ok();
}

}  // namespace tessary::payees
