// Payee defaults for a new entry. At most six queries per call: the payee's ids, the recent
// entries in the account, the fallback entry elsewhere (only when there are none), the model's
// postings, and up to three amount reads; all from the statement cache.
//
// A payee name nearly always has one row, and then its entries are walked newest first through
// the (payee_id, date) index, each tested against the account through the (account_id, date,
// transaction_id) index alone, stopping at the third hit; a busy payee no longer costs a sort of
// its whole history with a posting-row read per entry. Two rows of one spelling take the general
// form. Entries of the same day and creation stamp come in the order they were stored.
//
// The many-pairs form gives the same defaults (the rules are defaults_of_model below) without
// walking as deep into a payee's history. The model is the first hit, nearly always among the
// newest entries; only the steady amount needs older ones, and most often it is settled early:
//   1. the pairs are grouped by the payee rows their names find (spellings alike as lower()
//      compares them find the same rows), and the newest entry anywhere of a payee is read only
//      when one of its accounts has no hit;
//   2. per account, the payee's entries are read newest first by day, and a day's hits are put
//      in the order of the one-pair form once the day is complete;
//   3. the first hit is the model. When no other entry of the payee has a posting in the account
//      with its amount (counted in the amount index, and the few such postings read one by one),
//      no later hit can agree with it and the walk ends there;
//   4. otherwise the walk ends at the third hit, or at the second when the two amounts differ
//      (no third can make them steady again);
//   5. the postings of every model come from one statement.
#include "core/ledger/payee_defaults.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/ledger/postings.h"
#include "core/money/amounts.h"

namespace tessary::ledger {

namespace {

// The payee's entries are found by name through lower() on both sides: ASCII case is ignored, and
// every payee spelled that way counts. A posting carries its transaction's date, so the account
// test is one probe of the index that holds (account_id, date, transaction_id); it is preceded by
// a test of the day alone, which the engine answers from the payee index's date before it reads
// the entry's row, so an entry on a day without a posting in the account costs no row read.
std::string in_account_test(const std::string& account) {
  return "EXISTS (SELECT 1 FROM postings pd WHERE pd.account_id = " + account + " AND pd.date = t.date) AND "
         "EXISTS (SELECT 1 FROM postings po WHERE po.account_id = " + account +
         " AND po.date = t.date AND po.transaction_id = t.id)";
}
constexpr const char* kPayeeIdsSql = "SELECT id FROM payees WHERE lower(name) = lower(?1)";
constexpr const char* kNewestFirst = " ORDER BY t.date DESC, t.created_at DESC, t.rowid";
constexpr const char* kEntryColumns = "SELECT t.id, t.date, t.memo";
constexpr const char* kByPayeeId = " FROM transactions t WHERE t.payee_id = ?1";
constexpr const char* kByPayeeName =
    " FROM transactions t JOIN payees p ON p.id = t.payee_id WHERE lower(p.name) = lower(?1)";
const std::string kRecentInAccountOneSql =
    std::string(kEntryColumns) + kByPayeeId + " AND " + in_account_test("?2") + kNewestFirst + " LIMIT 3";
const std::string kRecentInAccountSql =
    std::string(kEntryColumns) + kByPayeeName + " AND " + in_account_test("?2") + kNewestFirst + " LIMIT 3";
const std::string kNewestAnywhereOneSql = std::string(kEntryColumns) + kByPayeeId + kNewestFirst + " LIMIT 1";
const std::string kNewestAnywhereSql = std::string(kEntryColumns) + kByPayeeName + kNewestFirst + " LIMIT 1";
// The many-pairs form walks the payee's entries newest first by day alone, which the payee index
// gives without a sort, and returns every entry with a flag for the account test, so that a day
// is known complete when the next one starts; the hits of a day are then read by rowid and put in
// the order above. The payee of two rows of one spelling needs a sort of all its entries.
const std::string kWalkOneSql = "SELECT t.date, t.rowid, " + in_account_test("?2") +
                                " FROM transactions t WHERE t.payee_id = ?1 ORDER BY t.date DESC";
const std::string kWalkSql = "SELECT t.date, t.rowid, " + in_account_test("?2") +
                             " FROM transactions t JOIN payees p ON p.id = t.payee_id "
                             "WHERE lower(p.name) = lower(?1) ORDER BY t.date DESC";
constexpr const char* kEntryByRowidSql = "SELECT id, date, memo, created_at FROM transactions WHERE rowid = ?1";
// How many postings in the account have the amount, counted up to a limit (?3) from the
// (account_id, status, amount) index alone (the status takes one of its three values); and, when
// they are few, whether one of them belongs to another entry of the payee, at a posting and an
// entry read for each.
constexpr const char* kAmountCountSql =
    "SELECT count(*) FROM (SELECT 1 FROM postings WHERE account_id = ?1 AND status IN ('', 'c', 'R') "
    "AND amount = ?2 LIMIT ?3)";
constexpr const char* kAmountElsewhereOneSql =
    "SELECT EXISTS (SELECT 1 FROM postings po JOIN transactions t ON t.id = po.transaction_id "
    "WHERE po.account_id = ?2 AND po.status IN ('', 'c', 'R') AND po.amount = ?3 AND po.transaction_id <> ?4 "
    "AND t.payee_id = ?1)";
constexpr const char* kAmountElsewhereSql =
    "SELECT EXISTS (SELECT 1 FROM postings po JOIN transactions t ON t.id = po.transaction_id "
    "JOIN payees p ON p.id = t.payee_id "
    "WHERE po.account_id = ?2 AND po.status IN ('', 'c', 'R') AND po.amount = ?3 AND po.transaction_id <> ?4 "
    "AND lower(p.name) = lower(?1))";
// Up to this many postings of one amount in the account are looked at one by one; a more common
// amount leaves the question to the walk, whose hits are then near one another.
constexpr std::int64_t kFewPostings = 16;
// Postings of one model in seq order; the many-pairs form reads those of all models at once and
// names each row's transaction in a sixth column.
constexpr const char* kModelPostingsSql =
    "SELECT po.account_id, a.kind, a.name, po.amount, po.memo FROM postings po "
    "JOIN accounts a ON a.id = po.account_id WHERE po.transaction_id = ?1 ORDER BY po.seq, po.rowid";
constexpr const char* kModelsPostingsSql =
    "SELECT po.account_id, a.kind, a.name, po.amount, po.memo, po.transaction_id FROM postings po "
    "JOIN accounts a ON a.id = po.account_id WHERE po.transaction_id IN (SELECT value FROM json_each(?1)) "
    "ORDER BY po.transaction_id, po.seq, po.rowid";
constexpr const char* kAmountInAccountSql =
    "SELECT amount FROM postings WHERE transaction_id = ?1 AND account_id = ?2 LIMIT 1";

constexpr std::size_t kRecentCount = 3;  // the newest entries in the account that decide a steady amount

// The amount the recent entries agree on, when at least two of them posted one in the account
// and all of those are equal (entries newest first, their amounts in the account).
std::optional<std::int64_t> steady_amount(const std::vector<std::optional<std::int64_t>>& amounts) {
  std::optional<std::int64_t> first;
  std::size_t count = 0;
  for (const std::optional<std::int64_t>& amount : amounts) {
    if (!amount) continue;
    if (first && *first != *amount) return std::nullopt;
    first = amount;
    ++count;
  }
  if (count < 2) return std::nullopt;
  return first;
}

Result<std::optional<std::int64_t>> amount_in_account(db::LedgerDb& db, const std::string& transaction_id,
                                                      std::string_view account_id) {
  return db.query_opt(kAmountInAccountSql, db::read_int0, transaction_id, account_id);
}

// The defaults from the model entry and its postings (in seq order) for `account_id`, with the
// steady amount of the payee's recent entries in the account, if any.
PayeeDefaults defaults_of_model(const PayeeHistoryRow& model, const std::vector<DefaultSplitRow>& postings,
                                std::string_view account_id, std::optional<std::int64_t> steady) {
  const DefaultSplitRow* own = nullptr;
  for (const DefaultSplitRow& posting : postings) {
    if (posting.account_id == account_id) {
      own = &posting;
      break;
    }
  }
  const std::vector<DefaultSplitRow> other_side = other_postings(postings, account_id);

  PayeeDefaults defaults;
  defaults.found = true;
  defaults.memo = model.memo;
  defaults.last_date = model.date;
  if (other_side.size() == 1) {
    const DefaultSplitRow& other = other_side.front();
    defaults.other_account_id = other.account_id;
    defaults.other_kind = other.kind;
    defaults.other_name = other.name;
    // Only a missing memo gives way; an entry memo deliberately left empty stays empty.
    if (!defaults.memo && other.memo) defaults.memo = other.memo;
  } else if (other_side.size() >= 2) {
    defaults.is_split = true;
    defaults.legs = copy_default_splits(other_side);
    if (own) defaults.amount = own->amount;
  }
  if (steady) defaults.amount = steady;
  return defaults;
}

// How the many-pairs form finds one payee's entries: by its one id, or by name.
struct PayeeKey {
  std::string key;  // the id, or the trimmed name
  bool one = true;  // the name has exactly one payee row
};

// What the many-pairs form finds for one payee and one of its accounts.
struct AccountFinding {
  std::optional<PayeeHistoryRow> model;  // the newest entry in the account
  std::optional<std::int64_t> steady;    // the amount its recent entries there agree on
};

// The entries with these rowids (hits of one day), in the order of kNewestFirst.
Result<std::vector<PayeeHistoryRow>> entries_of_day(db::LedgerDb& db, const std::vector<std::int64_t>& rowids) {
  struct Ordered {
    PayeeHistoryRow entry;
    std::string created_at;
    std::int64_t rowid = 0;
  };
  std::vector<Ordered> day;
  for (std::int64_t rowid : rowids) {
    auto read = [rowid](const db::Statement& r) -> Result<Ordered> {
      Ordered o;
      ASSIGN_OR_RETURN(o.entry, read_payee_entry_row(r));
      ASSIGN_OR_RETURN(o.created_at, r.text(3));
      o.rowid = rowid;
      return o;
    };
    ASSIGN_OR_RETURN(Ordered e, db.query_one(kEntryByRowidSql, read, rowid));
    day.push_back(std::move(e));
  }
  std::sort(day.begin(), day.end(), [](const Ordered& x, const Ordered& y) {
    if (x.created_at != y.created_at) return x.created_at > y.created_at;
    return x.rowid < y.rowid;
  });
  std::vector<PayeeHistoryRow> out;
  for (Ordered& e : day) out.push_back(std::move(e.entry));
  return out;
}

// The walk of one account of the payee (steps 3 and 4): the model and the amounts of the hits,
// newest first, until they settle what steady_amount() gives.
class AccountWalk {
 public:
  AccountWalk(db::LedgerDb& db, const PayeeKey& payee, const std::string& account_id)
      : db_(db), payee_(payee), account_id_(account_id) {}

  // Takes the next hit; true once the finding is settled.
  Result<bool> take(PayeeHistoryRow entry) {
    ASSIGN_OR_RETURN(std::optional<std::int64_t> amount, amount_in_account(db_, entry.id, account_id_));
    if (!found_.model) {
      found_.model = std::move(entry);
      if (amount) {
        ASSIGN_OR_RETURN(bool can_agree, amount_can_recur(found_.model->id, *amount));
        if (!can_agree) return true;
      }
    }
    amounts_.push_back(amount);
    if (amounts_.size() >= kRecentCount) return true;
    return amounts_.size() == 2 && amounts_[0] && amounts_[1] && *amounts_[0] != *amounts_[1];
  }

  AccountFinding finish() {
    found_.steady = steady_amount(amounts_);
    return std::move(found_);
  }

 private:
  // Whether another entry of the payee may have the model's amount in the account; false only
  // when none has a posting there with that amount, so that no later hit can agree with it.
  Result<bool> amount_can_recur(const std::string& model_id, std::int64_t amount) {
    ASSIGN_OR_RETURN(std::int64_t count,
                     db_.query_one(kAmountCountSql, db::read_int0, account_id_, amount, kFewPostings + 1));
    if (count < 2) return false;  // the model's own posting alone
    if (count > kFewPostings) return true;
    return db_.query_one(payee_.one ? kAmountElsewhereOneSql : kAmountElsewhereSql,
                         [](const db::Statement& r) { return r.flag(0); }, payee_.key, account_id_, amount, model_id);
  }

  db::LedgerDb& db_;
  const PayeeKey& payee_;
  const std::string& account_id_;
  AccountFinding found_;
  std::vector<std::optional<std::int64_t>> amounts_;  // of the hits taken, newest first
};

// Steps 2 to 4 for one account of the payee.
Result<AccountFinding> find_in_account(db::LedgerDb& db, const PayeeKey& payee, const std::string& account_id) {
  AccountWalk walk(db, payee, account_id);
  ASSIGN_OR_RETURN(db::Statement entries, db.cached(payee.one ? kWalkOneSql : kWalkSql));
  entries.bind_all(payee.key, account_id);
  std::string day;                  // the day being read
  std::vector<std::int64_t> hits;   // its hits so far, by rowid
  while (true) {
    ASSIGN_OR_RETURN(bool row, entries.step());
    std::string date;
    if (row) {
      ASSIGN_OR_RETURN(date, entries.text(0));
    }
    if (!row || date != day) {
      ASSIGN_OR_RETURN(std::vector<PayeeHistoryRow> done, entries_of_day(db, hits));
      for (PayeeHistoryRow& entry : done) {
        ASSIGN_OR_RETURN(bool settled, walk.take(std::move(entry)));
        if (settled) return walk.finish();
      }
      if (!row) break;
      day = std::move(date);
      hits.clear();
    }
    ASSIGN_OR_RETURN(bool hit, entries.flag(2));
    if (!hit) continue;
    ASSIGN_OR_RETURN(std::int64_t rowid, entries.integer(1));
    hits.push_back(rowid);
  }
  return walk.finish();
}

// The postings of every entry in `ids`, each entry's in seq order (step 5).
Result<std::unordered_map<std::string, std::vector<DefaultSplitRow>>> postings_of_models(
    db::LedgerDb& db, const std::vector<std::string>& ids) {
  std::unordered_map<std::string, std::vector<DefaultSplitRow>> out;
  if (ids.empty()) return out;
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& id : ids) list.push_back(id);
  ASSIGN_OR_RETURN(db::Statement rows, db.cached(kModelsPostingsSql));
  rows.bind_all(list.dump());
  while (true) {
    ASSIGN_OR_RETURN(bool row, rows.step());
    if (!row) break;
    ASSIGN_OR_RETURN(DefaultSplitRow posting, read_payee_leg_row(rows));
    ASSIGN_OR_RETURN(std::string transaction_id, rows.text(5));
    out[transaction_id].push_back(std::move(posting));
  }
  return out;
}

// What the many-pairs form finds for one payee: the payee rows that one name finds.
struct PayeeFinding {
  PayeeKey key;                                    // how its entries are found
  std::map<std::string, AccountFinding> accounts;  // by account id
  std::optional<PayeeHistoryRow> newest;           // the newest entry anywhere, when needed
};

// The walks of all the payee's accounts, and the newest entry anywhere when one has no hit.
Result<void> find_for_payee(db::LedgerDb& db, PayeeFinding& payee) {
  bool some_without_hit = false;
  for (auto& [account_id, finding] : payee.accounts) {
    ASSIGN_OR_RETURN(finding, find_in_account(db, payee.key, account_id));
    if (!finding.model) some_without_hit = true;
  }
  if (some_without_hit) {
    ASSIGN_OR_RETURN(payee.newest, db.query_opt(payee.key.one ? kNewestAnywhereOneSql : kNewestAnywhereSql,
                                                read_payee_entry_row, payee.key.key));
  }
  return Ok();
}

}  // namespace

Result<PayeeDefaults> payee_defaults(db::LedgerDb& db, std::string_view payee, std::string_view account_id) {
  const std::string_view name = trim_text(payee);
  if (name.empty()) return PayeeDefaults{};

  ASSIGN_OR_RETURN(std::vector<std::string> ids, db.query_all(kPayeeIdsSql, db::read_text0, name));
  if (ids.empty()) return PayeeDefaults{};
  const bool one = ids.size() == 1;
  const std::string& key = one ? ids.front() : std::string(name);
  ASSIGN_OR_RETURN(std::vector<PayeeHistoryRow> recent,
                   db.query_all(one ? kRecentInAccountOneSql : kRecentInAccountSql, read_payee_entry_row, key,
                                account_id));
  std::optional<PayeeHistoryRow> model;
  if (!recent.empty()) {
    model = recent.front();
  } else {
    ASSIGN_OR_RETURN(model, db.query_opt(one ? kNewestAnywhereOneSql : kNewestAnywhereSql, read_payee_entry_row, key));
  }
  if (!model) return PayeeDefaults{};

  ASSIGN_OR_RETURN(std::vector<DefaultSplitRow> postings,
                   db.query_all(kModelPostingsSql, read_payee_leg_row, model->id));
  std::vector<std::optional<std::int64_t>> amounts;
  if (recent.size() >= 2) {  // one entry gives no steady amount, so its amount is not read
    for (const PayeeHistoryRow& entry : recent) {
      ASSIGN_OR_RETURN(std::optional<std::int64_t> amount, amount_in_account(db, entry.id, account_id));
      amounts.push_back(amount);
    }
  }
  return defaults_of_model(*model, postings, account_id, steady_amount(amounts));
}

Result<std::vector<PayeeDefaults>> payee_defaults_of_pairs(db::LedgerDb& db, const std::vector<PayeeAccount>& pairs) {
  // Step 1: spellings that find the same payee rows (as lower() compares names) share them.
  std::map<std::string, std::optional<std::string>> rows_of_name;  // trimmed name -> its ids; none: no payee
  std::map<std::string, PayeeFinding> payees;                      // by the ids, in order
  std::vector<PayeeFinding*> payee_of(pairs.size(), nullptr);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string_view name = trim_text(pairs[i].payee);
    if (name.empty()) continue;
    auto [known, added] = rows_of_name.try_emplace(std::string(name));
    if (added) {
      ASSIGN_OR_RETURN(std::vector<std::string> ids, db.query_all(kPayeeIdsSql, db::read_text0, name));
      if (ids.empty()) continue;
      std::sort(ids.begin(), ids.end());
      std::string joined;
      for (const std::string& id : ids) joined += id + "\n";
      known->second = joined;
      const PayeeKey key = ids.size() == 1 ? PayeeKey{ids.front(), true} : PayeeKey{std::string(name), false};
      payees.try_emplace(joined, PayeeFinding{key, {}, std::nullopt});
    }
    if (!known->second) continue;
    PayeeFinding& payee = payees.at(*known->second);
    payee.accounts.try_emplace(pairs[i].account_id);
    payee_of[i] = &payee;
  }
  std::vector<std::string> model_ids;
  for (auto& [_, payee] : payees) {
    TRY(find_for_payee(db, payee));
    if (payee.newest) model_ids.push_back(payee.newest->id);
    for (const auto& [__, account] : payee.accounts) {
      if (account.model) model_ids.push_back(account.model->id);
    }
  }
  ASSIGN_OR_RETURN(auto postings, postings_of_models(db, model_ids));

  static const std::vector<DefaultSplitRow> kNoPostings;
  std::vector<PayeeDefaults> out;
  out.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const PayeeFinding* payee = payee_of[i];
    const AccountFinding* account = payee ? &payee->accounts.at(pairs[i].account_id) : nullptr;
    const PayeeHistoryRow* model = !account          ? nullptr
                                   : account->model ? &*account->model
                                   : payee->newest  ? &*payee->newest
                                                    : nullptr;
    if (!model) {
      out.emplace_back();
      continue;
    }
    auto found = postings.find(model->id);
    out.push_back(defaults_of_model(*model, found == postings.end() ? kNoPostings : found->second,
                                    pairs[i].account_id, account->steady));
  }
  return out;
}

}  // namespace tessary::ledger
