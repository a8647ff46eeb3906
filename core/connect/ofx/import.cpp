// The OFX import. Steps of one file (import_file):
//   1. read and decode the file, parse every statement: a refusal here writes nothing;
//   2. SAVEPOINT ofx_import; load the payee vocabulary once;
//   3. apply_statement for each statement: link row and balances; every amount and id read, and
//      what the ledger holds of them (ids queued or recorded, entries of other sources, the
//      matchers' candidates) read once; then, in file order, corrections, and each transaction
//      is known already, clears a matched posting, or becomes a queued row;
//   4. renew the proposals of the rows queued before the file (and of those paired since),
//      RELEASE. Any failure in 2-4 rolls the whole file back.
#include "core/connect/ofx/import.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/base/letters.h"
#include "core/base/user_file.h"
#include "core/connect/bank.h"
#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/connect/queue.h"
#include "core/connect/suggest.h"
#include "core/ledger/accounts.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/transactions.h"

namespace tessary::connect::ofx {
namespace {

constexpr std::string_view kSource = "ofx";

bool is_credit(const OfxStatement& s) { return s.account_type == "CREDITCARD" || s.account_type == "CREDITLINE"; }

FileTime file_time_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds{st.st_mtim.tv_sec} + std::chrono::nanoseconds{st.st_mtim.tv_nsec}));
}

// The memo as queued: cleaned, and only when it says something the description does not.
std::optional<std::string> queued_memo(const OfxTxn& t) {
  if (!t.memo) return std::nullopt;
  std::string memo = clean_memo(*t.memo);
  if (!letters::has_letter(memo) || letters::lower_ascii(memo) == letters::lower_ascii(t.name)) return std::nullopt;
  return memo;
}

struct LinkRow {
  std::optional<std::string> account_id;
  bool enabled = false;
};

// The account the statement's bank account is linked to, choosing and writing the link on first
// sight. None: the statement is not taken.
Result<std::optional<std::string>> linked_account(db::LedgerDb& db, const OfxStatement& s, const std::string& label,
                                                  const std::string& mask, const std::string& kind) {
  ASSIGN_OR_RETURN(auto row, db.query_opt(
                                 "SELECT account_id, enabled FROM link_accounts WHERE source = ?1 AND source_account_id = ?2",
                                 [](const db::Statement& r) -> Result<LinkRow> {
                                   ASSIGN_OR_RETURN(auto account, r.opt_text(0));
                                   ASSIGN_OR_RETURN(auto enabled, r.integer(1));
                                   return LinkRow{std::move(account), enabled != 0};
                                 },
                                 kSource, s.source_account_id));
  if (row) {
    if (!row->account_id || !row->enabled) return std::optional<std::string>();
    return row->account_id;
  }
  // First sight: exactly one open account of a fitting kind and currency whose name holds the mask.
  std::optional<std::string> chosen;
  if (!mask.empty()) {
    const std::string kinds = is_credit(s) ? "('credit', 'liability')" : "('checking', 'savings', 'cash')";
    ASSIGN_OR_RETURN(auto candidates,
                     db.query_all("SELECT id FROM accounts WHERE kind IN " + kinds +
                                      " AND closed = 0 AND currency = ?1 AND instr(name, ?2) > 0 LIMIT 2",
                                  db::read_text0, s.currency, mask));
    if (candidates.size() == 1) chosen = candidates[0];
  }
  TRY(db.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, mask, subtype, account_id, "
                 "enabled) VALUES (?1, 'QFX file', ?2, ?3, ?4, ?5, ?6, ?7)",
                 kSource, s.source_account_id, label, mask.empty() ? std::optional<std::string>() : mask, kind, chosen,
                 chosen.has_value()));
  return chosen;
}

// Records the bank's balances when the statement has a ledger balance that reads; a stored
// balance of a later time is kept.
Result<void> record_balances(db::LedgerDb& db, const OfxStatement& s, std::uint32_t minor_units) {
  if (!s.ledger_balance) return Ok();
  const auto current = parse_amount(s.ledger_balance->amount_text, minor_units);
  if (!current) return Ok();
  std::optional<std::int64_t> available;
  if (s.available_balance) available = parse_amount(s.available_balance->amount_text, minor_units);
  // A card's available credit of 0 is what banks send when they do not know it.
  if (is_credit(s) && available == 0) available.reset();
  std::string as_of;
  if (s.ledger_balance->as_of) {
    as_of = *s.ledger_balance->as_of;
  } else if (s.end) {
    as_of = ledger::format_date(*s.end) + "T00:00:00.000Z";
  } else {
    as_of = ledger::now_stamp();
  }
  TRY(db.execute("UPDATE link_accounts SET bank_type = ?3, bank_current = ?4, bank_available = ?5, bank_currency = ?6, "
                 "bank_as_of = ?7 WHERE source = ?1 AND source_account_id = ?2 "
                 "AND (bank_as_of IS NULL OR bank_as_of <= ?7)",
                 kSource, s.source_account_id, is_credit(s) ? "credit" : "depository", *current, available, s.currency,
                 as_of));
  return Ok();
}

struct Verdict {
  std::string transaction_id;
  std::string status;
};

// The native ids the query (source ?1, JSON list of ids ?2) gives back.
Result<std::unordered_set<std::string>> read_id_set(db::LedgerDb& db, const std::string& sql,
                                                    const std::string& id_list) {
  ASSIGN_OR_RETURN(std::vector<std::string> rows, db.query_all(sql, db::read_text0, kSource, id_list));
  return std::unordered_set<std::string>(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// How far from a transaction an entry of another source may lie (both ends included).
constexpr int kOtherSourceDays = 3;

const std::string kOtherSourceColumns = "SELECT po.transaction_id, po.date, po.amount FROM postings po ";
const std::string kOtherSourceTest =
    "AND EXISTS (SELECT 1 FROM imported_ids i WHERE i.transaction_id = po.transaction_id AND i.source <> 'ofx') "
    "AND NOT EXISTS (SELECT 1 FROM imported_ids i WHERE i.transaction_id = po.transaction_id AND i.source = 'ofx') ";

// Entries of an account that another source brought in and OFX has not, read once for a
// statement (see find_entry_from_other_source).
struct OtherSourceEntry {
  std::string transaction_id;
  std::string date;           // the posting's, "YYYY-MM-DD"
  std::chrono::sys_days day;  // date, read
};
struct OtherSourceEntries {
  std::unordered_map<std::int64_t, std::vector<OtherSourceEntry>> by_amount;
  std::unordered_set<std::string> taken;  // entries this import has recorded an OFX id on since
};

Result<OtherSourceEntries> load_other_source_entries(db::LedgerDb& db, const std::string& account_id,
                                                     const std::vector<Date>& days,
                                                     const std::vector<std::int64_t>& amounts) {
  TRY(ensure_match_indexes(db));
  OtherSourceEntries out;
  if (amounts.empty()) return out;
  const std::string list = json_amounts(amounts);
  for (const auto& [from, to] : covering_ranges(days, kOtherSourceDays)) {
    ASSIGN_OR_RETURN(
        auto rows,
        db.query_all(kOtherSourceColumns +
                         "WHERE po.account_id = ?1 AND po.date BETWEEN ?2 AND ?3 "
                         "AND po.amount IN (SELECT value FROM json_each(?4)) " + kOtherSourceTest,
                     [](const db::Statement& r) -> Result<std::pair<std::int64_t, OtherSourceEntry>> {
                       OtherSourceEntry e;
                       ASSIGN_OR_RETURN(e.transaction_id, r.text(0));
                       ASSIGN_OR_RETURN(e.date, r.text(1));
                       ASSIGN_OR_RETURN(std::int64_t amount, r.integer(2));
                       ASSIGN_OR_RETURN(Date posted, ledger::parse_date(e.date));
                       e.day = std::chrono::sys_days{posted};
                       return std::make_pair(amount, std::move(e));
                     },
                     account_id, ledger::format_date(from), ledger::format_date(to), list));
    for (auto& [amount, e] : rows) out.by_amount[amount].push_back(std::move(e));
  }
  return out;
}

// find_entry_from_other_source's answer from the entries read once.
std::optional<std::string> choose_other_source(const OtherSourceEntries& entries, const Date& date,
                                               std::int64_t amount) {
  const auto found = entries.by_amount.find(amount);
  if (found == entries.by_amount.end()) return std::nullopt;
  const std::chrono::sys_days day{date};
  const OtherSourceEntry* best = nullptr;
  long best_days = 0;
  for (const OtherSourceEntry& e : found->second) {
    const long days = std::abs((e.day - day).count());
    if (days > kOtherSourceDays || entries.taken.contains(e.transaction_id)) continue;
    if (!best || days < best_days || (days == best_days && e.date < best->date)) {
      best = &e;
      best_days = days;
    }
  }
  if (!best) return std::nullopt;
  return best->transaction_id;
}

}  // namespace

std::string institution_label(const OfxStatement& s) {
  if (s.org) {
    if (*s.org == "AMEX") return "American Express";
    if (*s.org == "B1") return "Chase";
    if (*s.org == "WF") return "Wells Fargo";
    return *s.org;
  }
  if (s.fid) return "Bank " + *s.fid;
  return "Bank";
}

std::string account_mask(const OfxStatement& s) {
  const std::string& id = s.source_account_id;
  std::size_t start = id.size();
  while (start > 0 && id[start - 1] >= '0' && id[start - 1] <= '9') --start;
  const std::size_t run = id.size() - start;
  if (run == 0) return "";
  return run <= 5 ? id.substr(start) : id.substr(id.size() - 4);
}

std::string account_kind_label(const OfxStatement& s) {
  static const std::map<std::string, std::string, std::less<>> kLabels = {
      {"SAVINGS", "savings"},           {"CHECKING", "checking"},       {"MONEYMRKT", "money market"},
      {"CREDITCARD", "credit card"},    {"CREDITLINE", "credit line"},
  };
  const auto it = kLabels.find(s.account_type);
  return it != kLabels.end() ? it->second : letters::lower_ascii(s.account_type);
}

std::string clean_memo(std::string_view memo) {
  auto strip = [](char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (true) {
    const std::string_view before = memo;
    memo = ledger::trim_text(memo);
    while (!memo.empty() && strip(memo.front())) memo.remove_prefix(1);
    while (!memo.empty() && strip(memo.back())) memo.remove_suffix(1);
    if (memo == before) break;
  }
  return std::string(memo);
}

Result<std::optional<std::string>> find_entry_from_other_source(db::LedgerDb& db, std::string_view account_id,
                                                                const Date& date, std::int64_t amount) {
  const Date from{std::chrono::sys_days{date} - std::chrono::days{kOtherSourceDays}};
  const Date to{std::chrono::sys_days{date} + std::chrono::days{kOtherSourceDays}};
  TRY(ensure_match_indexes(db));
  return db.query_opt(
      "SELECT po.transaction_id FROM postings po "
      "WHERE po.account_id = ?1 AND po.amount = ?2 AND po.date BETWEEN ?3 AND ?4 " + kOtherSourceTest +
          "ORDER BY abs(julianday(po.date) - julianday(?5)), po.date LIMIT 1",
      db::read_text0, account_id, amount, ledger::format_date(from), ledger::format_date(to),
      ledger::format_date(date));
}

Result<OfxAccountResult> apply_statement(db::LedgerDb& db, const OfxStatement& s,
                                         const std::vector<PayeeVocabularyEntry>& vocabulary, ProposalMemo& proposals,
                                         QueuedByImport& queued_by_import) {
  OfxAccountResult result;
  result.source_account_id = s.source_account_id;
  result.institution = institution_label(s);
  result.mask = account_mask(s);
  result.kind = account_kind_label(s);
  result.currency = s.currency;
  result.start = s.start;
  result.end = s.end;
  result.transactions = s.transactions.size();
  result.file_position = s.file_position;

  ASSIGN_OR_RETURN(auto account_id, linked_account(db, s, result.institution, result.mask, result.kind));
  if (!account_id) return result;

  ASSIGN_OR_RETURN(auto account, db.query_opt("SELECT name, currency FROM accounts WHERE id = ?1",
                                              [](const db::Statement& r) -> Result<std::pair<std::string, std::string>> {
                                                ASSIGN_OR_RETURN(auto name, r.text(0));
                                                ASSIGN_OR_RETURN(auto currency, r.text(1));
                                                return std::make_pair(std::move(name), std::move(currency));
                                              },
                                              *account_id));
  if (!account) return CoreError::not_found("account " + *account_id);
  ASSIGN_OR_RETURN(const std::uint32_t minor_units, ledger::currency_minor_units(db, account->second));
  result.account_id = account_id;
  result.account_name = account->first;

  TRY(record_balances(db, s, minor_units));

  // Each transaction's amount and id, in file order (the first amount that does not read ends
  // the import), then what the ledger holds of them, read once for the whole statement.
  struct Item {
    std::int64_t amount = 0;
    std::string native_id;
  };
  std::vector<std::optional<Item>> items;  // none for a correction that only deletes
  std::vector<Date> days;
  std::vector<std::int64_t> amounts;
  nlohmann::json ids = nlohmann::json::array();
  std::map<std::string, std::uint64_t> seen;  // native ids without FITID met so far
  for (const OfxTxn& t : s.transactions) {
    if (t.correct_action == "DELETE") {
      items.emplace_back();
      continue;
    }
    const auto amount = parse_amount(t.amount_text, minor_units);
    if (!amount) {
      return CoreError::invalid("\"" + t.amount_text + "\" on " + ledger::format_date(t.posted) + " is not an amount");
    }
    TRY(ledger::check_posting_in_range(db, *account_id, *amount, std::nullopt));
    std::string native_id;
    if (t.fitid) {
      native_id = s.source_account_id + ":" + *t.fitid;
    } else {
      native_id = s.source_account_id + ":" + ledger::format_date(t.posted) + ":" + std::to_string(*amount) + ":" + t.name;
      // The same id again in one statement is another transaction: number the repeats so that
      // importing the file again gives the same ids.
      const std::uint64_t count = ++seen[native_id];
      if (count > 1) native_id += "#" + std::to_string(count);
    }
    days.push_back(t.posted);
    amounts.push_back(*amount);
    ids.push_back(native_id);
    items.push_back(Item{*amount, std::move(native_id)});
  }
  std::vector<std::pair<Date, std::int64_t>> wanted;
  for (std::size_t i = 0; i < days.size(); ++i) wanted.emplace_back(days[i], amounts[i]);
  std::sort(amounts.begin(), amounts.end());
  amounts.erase(std::unique(amounts.begin(), amounts.end()), amounts.end());
  const std::string id_list = ids.dump();
  // The list is walked and each id looked up in the table's key: gathering a statement's
  // thousands of ids into a temporary index first costs more than the look-ups.
  ASSIGN_OR_RETURN(std::unordered_set<std::string> queued_ids,
                   read_id_set(db, "SELECT q.native_id FROM json_each(?2) j CROSS JOIN pending_txns q "
                                   "ON q.source = ?1 AND q.native_id = j.value", id_list));
  ASSIGN_OR_RETURN(std::unordered_set<std::string> recorded_ids,
                   read_id_set(db, "SELECT i.native_id FROM json_each(?2) j CROSS JOIN imported_ids i "
                                   "ON i.source = ?1 AND i.native_id = j.value", id_list));
  ASSIGN_OR_RETURN(OtherSourceEntries others, load_other_source_entries(db, *account_id, days, amounts));
  ASSIGN_OR_RETURN(CashCandidates cash, load_cash_candidates_near(db, *account_id, wanted));
  ASSIGN_OR_RETURN(CounterpartCandidates other_side,
                   load_counterpart_candidates(db, *account_id, account->second, days, amounts));
  BatchClaims claims;
  // Records this import made: the entry now counts as OFX's for the later transactions.
  auto recorded = [&](const std::string& native_id, const std::string& transaction_id,
                      std::optional<std::string_view> cleared) -> Result<void> {
    TRY(record_imported_id(db, kSource, native_id, transaction_id));
    recorded_ids.insert(native_id);
    others.taken.insert(transaction_id);
    note_recorded_download(cash, transaction_id, cleared);
    return Ok();
  };

  const std::string fetched_at = ledger::now_stamp();
  const SuggestContext base_context{account_id, 0};
  std::int64_t cleared_count = 0;
  // The new ids rise with the file's order, so that the queue's id index grows at its end
  // instead of taking each row at a random place.
  ASSIGN_OR_RETURN(std::vector<std::string> row_ids, ledger::new_ids(s.transactions.size()));
  sort_texts(row_ids);
  QueuedRows queued;
  const std::function<Result<void>()> write_queued = [&] { return queued.write_waiting(db); };
  for (std::size_t n = 0; n < s.transactions.size(); ++n) {
    const OfxTxn& t = s.transactions[n];
    if (t.correct_fitid && (!t.fitid || *t.fitid != *t.correct_fitid || t.correct_action == "DELETE")) {
      // The row corrected may be one this file queued a moment ago.
      TRY(queued.write_waiting(db));
      const std::string corrected = s.source_account_id + ":" + *t.correct_fitid;
      ASSIGN_OR_RETURN(const std::int64_t removed,
                       db.execute("DELETE FROM pending_txns WHERE source = ?1 AND native_id = ?2", kSource, corrected));
      result.removed += static_cast<std::uint64_t>(removed);
      queued_ids.erase(corrected);
    }
    if (!items[n]) continue;
    const std::int64_t amount = items[n]->amount;
    const std::string& native_id = items[n]->native_id;

    if (queued_ids.contains(native_id) || recorded_ids.contains(native_id)) {
      ++result.already;
      continue;
    }
    if (auto other = choose_other_source(others, t.posted, amount)) {
      TRY(recorded(native_id, *other, std::nullopt));
      ++result.already;
      continue;
    }

    const MatchResult match = choose_cash_match(cash, claims, t.posted, amount, t.name);
    if (match.state == "matched" && match.posting_id) {
      ASSIGN_OR_RETURN(auto posting,
                       db.query_one("SELECT transaction_id, status FROM postings WHERE id = ?1",
                                    [](const db::Statement& r) -> Result<Verdict> {
                                      ASSIGN_OR_RETURN(auto id, r.text(0));
                                      ASSIGN_OR_RETURN(auto status, r.text(1));
                                      return Verdict{std::move(id), std::move(status)};
                                    },
                                    *match.posting_id));
      if (posting.status.empty()) {
        TRY(ledger::set_posting_status(db, *match.posting_id, ledger::ClearedStatus::Cleared));
        ++result.cleared;
        ++cleared_count;
      } else {
        ++result.already;
      }
      TRY(recorded(native_id, posting.transaction_id, *match.posting_id));
      continue;
    }

    SuggestContext context = base_context;
    context.amount = amount;
    ASSIGN_OR_RETURN(Proposal proposal, suggest_category(db, vocabulary, t.name, std::nullopt, context, proposals));
    const std::string& id = row_ids[n];
    const std::string day = ledger::format_date(t.posted);
    const std::string description(ledger::trim_text(t.name));
    if (description != t.name) queued_by_import.asked_otherwise.push_back(id);
    TRY(queued.add(db, NewQueueRow{id, std::string(kSource), native_id, s.source_account_id, *account_id, day, amount,
                                   description, std::move(proposal.payee), std::move(proposal.category_id),
                                   queued_memo(t), match.state, match.posting_id, match.note, fetched_at}));
    queued_ids.insert(native_id);
    if (match.posting_id) {
      claims.matched.insert(*match.posting_id);
    } else {
      TRY(find_counterpart_of_new_row(
          db, NewCashRow{id, *account_id, account->first, account->second, day, amount, description}, other_side,
          claims, write_queued));
    }
    ++result.added;
  }
  TRY(queued.write_waiting(db));
  TRY(note_account_activity(db, *account_id, cleared_count));
  return result;
}

Result<std::vector<OfxAccountResult>> import_file(db::LedgerDb& db, const std::filesystem::path& path) {
  const FileTime file_time = file_time_of(path);
  ASSIGN_OR_RETURN(std::string bytes, user_file::read_user_file(path, user_file::kOfxLimit));
  ASSIGN_OR_RETURN(std::vector<OfxStatement> statements, parse_document(decode_file_text(bytes), file_time));
  TRY(ledger::prepare_amount_checks(db));
  return db::with_savepoint(db, "ofx_import", [&]() -> Result<std::vector<OfxAccountResult>> {
    ASSIGN_OR_RETURN(auto vocabulary, load_payee_vocabulary(db));
    ProposalMemo proposals;
    QueuedByImport queued;
    ASSIGN_OR_RETURN(queued.last_rowid_before,
                     db.query_one("SELECT COALESCE(MAX(rowid), 0) FROM pending_txns", db::read_int0));
    std::vector<OfxAccountResult> results;
    for (const OfxStatement& s : statements) {
      ASSIGN_OR_RETURN(OfxAccountResult r, apply_statement(db, s, vocabulary, proposals, queued));
      results.push_back(std::move(r));
    }
    // The rows queued above renew to what they hold: only the others are read again.
    ASSIGN_OR_RETURN(auto refreshed, refresh_pending_suggestions(db, vocabulary, proposals, queued));
    (void)refreshed;  // how many rows were renewed does not concern the import
    return results;
  });
}

std::vector<OfxAccountResult> in_file_order(std::vector<OfxAccountResult> results) {
  std::stable_sort(results.begin(), results.end(), [](const OfxAccountResult& a, const OfxAccountResult& b) {
    return a.file_position < b.file_position;
  });
  return results;
}

}  // namespace tessary::connect::ofx
