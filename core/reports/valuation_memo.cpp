// The share days of the values over dates; see reports/valuation_memo.h.
#include "core/reports/valuation_memo.h"

#include <sqlite3.h>

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "core/db/counted_memo.h"
#include "core/reports/common.h"

namespace tessary::reports::internal {

namespace {

// What the days and the share postings are read from: a posting that names a security, whatever
// it moves; and the id and action of a transaction (its share postings' transaction facts). The
// posting update trigger watches only the columns read, so that a reconcile's status changes keep
// the memo.
constexpr std::string_view kShareTriggers = R"sql(
CREATE TEMP TRIGGER IF NOT EXISTS report_share_changes_insert AFTER INSERT ON main.postings
  WHEN new.security_id IS NOT NULL BEGIN UPDATE report_share_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS report_share_changes_delete AFTER DELETE ON main.postings
  WHEN old.security_id IS NOT NULL BEGIN UPDATE report_share_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS report_share_changes_update
  AFTER UPDATE OF account_id, security_id, date, quantity_e8, amount, price_e6, seq, transaction_id ON main.postings
  WHEN old.security_id IS NOT NULL OR new.security_id IS NOT NULL
  BEGIN UPDATE report_share_changes SET n = n + 1; END;
CREATE TEMP TRIGGER IF NOT EXISTS report_share_changes_transaction AFTER UPDATE OF id, action ON main.transactions
  BEGIN UPDATE report_share_changes SET n = n + 1; END;
)sql";

constexpr db::ChangeCounter kShareCounter{"tessary.reports.share_days", "report_share_changes", kShareTriggers};

// The accounts whose postings changed since the cash days were last taken in (the pattern of the
// budget's changed months): a change marks its account, and the next read drops just that one.
constexpr std::string_view kCashTriggers = R"sql(
CREATE TEMP TABLE IF NOT EXISTS report_cash_changed_accounts (account PRIMARY KEY);
CREATE TEMP TRIGGER IF NOT EXISTS report_cash_changes_insert AFTER INSERT ON main.postings
  BEGIN INSERT OR IGNORE INTO report_cash_changed_accounts VALUES (new.account_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS report_cash_changes_delete AFTER DELETE ON main.postings
  BEGIN INSERT OR IGNORE INTO report_cash_changed_accounts VALUES (old.account_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS report_cash_changes_update
  AFTER UPDATE OF account_id, date, amount ON main.postings
  BEGIN
    INSERT OR IGNORE INTO report_cash_changed_accounts VALUES (old.account_id);
    INSERT OR IGNORE INTO report_cash_changed_accounts VALUES (new.account_id);
  END;
)sql";

constexpr db::ChangeCounter kCashCounter{"tessary.reports.cash_days", "report_cash_changes", kCashTriggers};

struct CashMemo {
  std::unordered_map<std::string, std::shared_ptr<const CashDays>> accounts;  // by account id
};

struct ShareMemo {
  std::unordered_map<std::string, std::shared_ptr<const AccountShares>> accounts;  // by account id
  std::unordered_map<std::string, ShareTransaction> transactions;                  // by transaction id
  std::unordered_map<std::string, std::shared_ptr<const SharePostings>> postings;  // by account id
};

// Transaction ids looked up per statement; the unused marks of the last one are bound NULL,
// which matches no id.
constexpr std::size_t kIdsPerRead = 256;

// Reads the holdings of `ids` into `out`, one entry per id, also for those without share
// postings. The rows come in the share index's order, so each account, security and day is a run
// of rows; a run's key is copied (and checked as text) once, at its first row.
Result<void> read_share_days(db::LedgerDb& db, const std::vector<std::string>& ids,
                             std::unordered_map<std::string, std::shared_ptr<AccountShares>>& out) {
  for (const std::string& id : ids) out.emplace(id, std::make_shared<AccountShares>());
  if (ids.empty()) return Ok();
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT account_id, security_id, date, quantity_e8, amount, "
                             "quantity_e8 IS NOT NULL AND (price_e6 > 0 OR (quantity_e8 <> 0 AND amount <> 0)) "
                             "FROM postings WHERE account_id IN (" + placeholders(ids.size()) +
                             ") AND security_id IS NOT NULL ORDER BY account_id, security_id, date"));
  for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
  AccountShares* account = nullptr;
  std::string account_id;
  HoldingDays* holding = nullptr;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    if (!account || !same_text(st, 0, account_id)) {
      ASSIGN_OR_RETURN(account_id, st.text(0));
      account = out.at(account_id).get();
      holding = nullptr;
    }
    if (!holding || !same_text(st, 1, holding->security)) {
      ASSIGN_OR_RETURN(std::string security, st.text(1));
      account->push_back(HoldingDays{std::move(security), {}});
      holding = &account->back();
    }
    ASSIGN_OR_RETURN(std::optional<std::int64_t> quantity, st.opt_integer(3));
    if (!quantity) continue;  // names the security but moves no shares
    ASSIGN_OR_RETURN(std::int64_t amount, st.integer(4));
    ASSIGN_OR_RETURN(std::optional<std::int64_t> priced, st.opt_integer(5));
    std::vector<ShareDay>& days = holding->days;
    if (days.empty() || !same_text(st, 2, days.back().date)) {
      ShareDay day;
      ASSIGN_OR_RETURN(day.date, st.text(2));
      if (!days.empty()) {
        day.quantity = days.back().quantity;
        day.amount = days.back().amount;
        day.moves = days.back().moves;
        day.priced = days.back().priced;
      }
      days.push_back(std::move(day));
    }
    ShareDay& day = days.back();
    day.quantity += *quantity;
    day.amount += amount;
    ++day.moves;
    if (priced.value_or(0) != 0) day.priced = static_cast<std::ptrdiff_t>(days.size() - 1);
  }
  return Ok();
}

}  // namespace

Result<std::vector<std::shared_ptr<const AccountShares>>> account_share_days(db::LedgerDb& db,
                                                                           const std::vector<std::string>& ids) {
  ASSIGN_OR_RETURN(ShareMemo * memo, db::counted_memo<ShareMemo>(db, kShareCounter));
  // Inside a transaction what is read may yet be rolled back: it is used, not kept.
  const bool keep = memo && !db::internal::in_transaction(db);
  std::vector<std::string> missing;
  for (const std::string& id : ids) {
    if (!memo || !memo->accounts.contains(id)) missing.push_back(id);
  }
  std::unordered_map<std::string, std::shared_ptr<AccountShares>> read;
  TRY(read_share_days(db, missing, read));
  std::vector<std::shared_ptr<const AccountShares>> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) {
    if (const auto found = read.find(id); found != read.end()) {
      if (keep) memo->accounts.emplace(id, found->second);
      out.push_back(found->second);
    } else {
      out.push_back(memo->accounts.at(id));
    }
  }
  return out;
}

Result<std::vector<std::optional<ShareTransaction>>> share_transactions(db::LedgerDb& db,
                                                                        const std::vector<std::string>& ids) {
  ASSIGN_OR_RETURN(ShareMemo * memo, db::counted_memo<ShareMemo>(db, kShareCounter));
  const bool keep = memo && !db::internal::in_transaction(db);
  std::vector<std::optional<ShareTransaction>> out(ids.size());
  std::vector<std::size_t> missing;  // indexes into `ids`
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (memo) {
      if (const auto found = memo->transactions.find(ids[i]); found != memo->transactions.end()) {
        out[i] = found->second;
        continue;
      }
    }
    missing.push_back(i);
  }
  if (missing.empty()) return out;
  std::unordered_map<std::string, ShareTransaction> read;
  ASSIGN_OR_RETURN(db::Statement st, db.cached("SELECT id, rowid, action = 'StkSplit' FROM transactions WHERE id IN (" +
                                               placeholders(kIdsPerRead) + ")"));
  for (std::size_t start = 0; start < missing.size(); start += kIdsPerRead) {
    st.reset();
    for (std::size_t i = 0; i < kIdsPerRead; ++i) {
      const int mark = static_cast<int>(i + 1);
      if (start + i < missing.size()) {
        st.bind(mark, ids[missing[start + i]]);
      } else {
        st.bind(mark, std::nullopt);
      }
    }
    while (true) {
      ASSIGN_OR_RETURN(bool has_row, st.step());
      if (!has_row) break;
      ASSIGN_OR_RETURN(std::string id, st.text(0));
      ShareTransaction t;
      ASSIGN_OR_RETURN(t.rowid, st.integer(1));
      ASSIGN_OR_RETURN(std::optional<std::int64_t> split, st.opt_integer(2));
      t.split = split.value_or(0) != 0;
      if (keep) memo->transactions.insert_or_assign(id, t);
      read.insert_or_assign(std::move(id), t);
    }
  }
  for (std::size_t i : missing) {
    if (const auto found = read.find(ids[i]); found != read.end()) out[i] = found->second;
  }
  return out;
}

namespace {

// The share postings after `day` of `ids` into `out`, one entry per id, each in date, creation and
// posting order; an id lands in `incomplete` when one of its postings has no transaction. The
// rows come in the share index's order, which a stable sort keeps for postings alike in all three.
Result<void> read_share_postings(db::LedgerDb& db, const std::vector<std::string>& ids, const std::string& day,
                                 std::unordered_map<std::string, std::shared_ptr<SharePostings>>& out,
                                 std::vector<std::string>& incomplete) {
  for (const std::string& id : ids) out.emplace(id, std::make_shared<SharePostings>(SharePostings{day, {}}));
  if (ids.empty()) return Ok();
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT account_id, date, amount, security_id, quantity_e8, price_e6, transaction_id, seq "
                             "FROM postings WHERE account_id IN (" + placeholders(ids.size()) +
                             ") AND security_id IS NOT NULL AND quantity_e8 IS NOT NULL AND date > ? "
                             "ORDER BY account_id, security_id, date"));
  int at = 1;
  for (const std::string& id : ids) st.bind(at++, id);
  st.bind(at, day);
  std::vector<std::string> transaction_ids;
  std::string account;
  SharePostings* current = nullptr;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    if (!current || !same_text(st, 0, account)) {
      ASSIGN_OR_RETURN(account, st.text(0));
      current = out.at(account).get();
    }
    SharePosting row;
    ASSIGN_OR_RETURN(row.date, st.text(1));
    ASSIGN_OR_RETURN(row.amount, st.integer(2));
    ASSIGN_OR_RETURN(row.security, st.text(3));
    ASSIGN_OR_RETURN(row.quantity_e8, st.integer(4));
    ASSIGN_OR_RETURN(row.price_e6, st.opt_integer(5));
    ASSIGN_OR_RETURN(std::string transaction, st.text(6));
    ASSIGN_OR_RETURN(row.seq, st.integer(7));
    // Until the look-up below, `created` holds the row's place among the transaction ids.
    row.created = static_cast<std::int64_t>(transaction_ids.size());
    transaction_ids.push_back(std::move(transaction));
    current->rows.push_back(std::move(row));
  }
  ASSIGN_OR_RETURN(std::vector<std::optional<ShareTransaction>> transactions, share_transactions(db, transaction_ids));
  for (auto& [id, postings] : out) {
    std::vector<SharePosting>& rows = postings->rows;
    std::size_t known = 0;
    for (SharePosting& row : rows) {
      const std::optional<ShareTransaction>& t = transactions[static_cast<std::size_t>(row.created)];
      if (!t) continue;
      row.created = t->rowid;
      row.split = t->split;
      if (&rows[known] != &row) rows[known] = std::move(row);
      ++known;
    }
    if (known != rows.size()) incomplete.push_back(id);
    rows.resize(known);
    std::stable_sort(rows.begin(), rows.end(), [](const SharePosting& a, const SharePosting& b) {
      return std::tie(a.date, a.created, a.seq) < std::tie(b.date, b.created, b.seq);
    });
  }
  return Ok();
}

}  // namespace

Result<std::vector<std::shared_ptr<const SharePostings>>> share_postings_after(db::LedgerDb& db,
                                                                             const std::vector<std::string>& ids,
                                                                             const std::string& day) {
  ASSIGN_OR_RETURN(ShareMemo * memo, db::counted_memo<ShareMemo>(db, kShareCounter));
  const bool keep = memo && !db::internal::in_transaction(db);
  auto kept = [&](const std::string& id) {
    if (!memo) return false;
    const auto found = memo->postings.find(id);
    return found != memo->postings.end() && found->second->after <= day;
  };
  std::vector<std::string> missing;
  for (const std::string& id : ids) {
    if (!kept(id)) missing.push_back(id);
  }
  std::unordered_map<std::string, std::shared_ptr<SharePostings>> read;
  std::vector<std::string> incomplete;
  TRY(read_share_postings(db, missing, day, read, incomplete));
  std::vector<std::shared_ptr<const SharePostings>> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) {
    if (const auto found = read.find(id); found != read.end()) {
      if (keep && std::find(incomplete.begin(), incomplete.end(), id) == incomplete.end()) {
        memo->postings.insert_or_assign(id, found->second);
      }
      out.push_back(found->second);
    } else {
      out.push_back(memo->postings.at(id));
    }
  }
  return out;
}

namespace {

// The accounts marked changed; outside a transaction those are dropped from the memo and the
// marks cleared (none then left to name). Db.
Result<std::vector<std::string>> take_changed_accounts(db::LedgerDb& db, CashMemo& memo) {
  ASSIGN_OR_RETURN(std::vector<std::optional<std::string>> marked,
                   db.query_all("SELECT CAST(account AS TEXT) FROM temp.report_cash_changed_accounts",
                                [](const db::Statement& r) { return r.opt_text(0); }));
  std::vector<std::string> changed;
  for (std::optional<std::string>& m : marked) {
    if (m) changed.push_back(std::move(*m));
  }
  if (db::internal::in_transaction(db)) return changed;
  for (const std::string& m : changed) memo.accounts.erase(m);
  if (!changed.empty()) TRY(db.execute("DELETE FROM temp.report_cash_changed_accounts"));
  return std::vector<std::string>{};
}

// The days after `day` of `ids`, one entry per id, in one pass over the (account, date) index.
// The rows come by account, then day: a row's key is copied (and checked as text) only when it
// differs from the row before.
Result<std::unordered_map<std::string, std::shared_ptr<CashDays>>> read_cash_days(db::LedgerDb& db,
                                                                                  const std::vector<std::string>& ids,
                                                                                  const std::string& day) {
  std::unordered_map<std::string, std::shared_ptr<CashDays>> out;
  for (const std::string& id : ids) out.emplace(id, std::make_shared<CashDays>(CashDays{day, {}}));
  if (ids.empty()) return out;
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT account_id, date, amount FROM postings INDEXED BY postings_account_date_cash "
                             "WHERE account_id IN (" + placeholders(ids.size()) + ") AND date > ? ORDER BY account_id, date"));
  int at = 1;
  for (const std::string& id : ids) st.bind(at++, id);
  st.bind(at, day);
  std::string account;
  std::vector<CashDay>* days = nullptr;
  while (true) {
    ASSIGN_OR_RETURN(bool has_row, st.step());
    if (!has_row) break;
    if (!days || !same_text(st, 0, account)) {
      ASSIGN_OR_RETURN(account, st.text(0));
      days = &out.at(account)->days;
    }
    if (days->empty() || !same_text(st, 1, days->back().date)) {
      CashDay d;
      ASSIGN_OR_RETURN(d.date, st.text(1));
      days->push_back(std::move(d));
    }
    ASSIGN_OR_RETURN(std::int64_t amount, st.integer(2));
    days->back().sum += amount;
  }
  return out;
}

}  // namespace

Result<std::vector<std::shared_ptr<const CashDays>>> cash_days_after(db::LedgerDb& db,
                                                                   const std::vector<std::string>& ids,
                                                                   const std::string& day) {
  ASSIGN_OR_RETURN(CashMemo * memo, db::counted_memo<CashMemo>(db, kCashCounter));
  std::vector<std::string> changed;
  if (memo) {
    ASSIGN_OR_RETURN(changed, take_changed_accounts(db, *memo));
  }
  const bool keep = memo && !db::internal::in_transaction(db);
  auto served = [&](const std::string& id) -> const CashDays* {
    if (!memo || std::find(changed.begin(), changed.end(), id) != changed.end()) return nullptr;
    const auto found = memo->accounts.find(id);
    return found != memo->accounts.end() && found->second->after <= day ? found->second.get() : nullptr;
  };
  std::vector<std::string> missing;
  for (const std::string& id : ids) {
    if (!served(id)) missing.push_back(id);
  }
  ASSIGN_OR_RETURN(auto read, read_cash_days(db, missing, day));
  std::vector<std::shared_ptr<const CashDays>> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) {
    if (const auto found = read.find(id); found != read.end()) {
      if (keep && found->second->days.size() <= kMaxKeptCashDays) memo->accounts.insert_or_assign(id, found->second);
      out.push_back(found->second);
    } else {
      out.push_back(memo->accounts.at(id));
    }
  }
  return out;
}

bool same_text(const db::Statement& st, int col, const std::string& text) {
  const std::optional<std::string_view> bytes = db::text_view(st, col);
  return bytes && *bytes == text;
}

const ShareDay* share_day_through(const HoldingDays& holding, const std::string& day) {
  const auto after = std::upper_bound(holding.days.begin(), holding.days.end(), day,
                                      [](const std::string& d, const ShareDay& s) { return d < s.date; });
  return after == holding.days.begin() ? nullptr : &*std::prev(after);
}

}  // namespace tessary::reports::internal
