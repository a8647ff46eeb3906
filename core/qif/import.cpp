// The QIF import driver and the import of bank-like register records.
//
// Design notes. One file is imported in one database transaction of its own (a savepoint inside a
// caller's transaction); the command's request revalues home amounts inside it. Within a file:
//   1. the driver builds the QifImportContext, books categories, securities, then every account's
//      records in file order, then prices, then records the file in `imports`;
//   2. `booked_in_account` is emptied when an account section starts, so a record can join a
//      transaction booked for another account of the same file but never one of its own section;
//   3. `claimed_postings` and `queued_matches` last for the whole file, so one existing posting is
//      never joined or proposed twice;
//   4. every ledger answer that does not change within a file (account by name, category by path,
//      currency of an account) is asked once and kept in the context.
// A record of a bank-like register ends in one of four ways (import_bank_section): a new
// transaction; joined with the other side of a transfer already booked (three passes, below; a
// record with splits joins the plain transfers its transfer lines find, join_split_transfer); in
// bank-download mode queued for review as the look-alike of an entered posting; or, when that
// proposal is already waiting, skipped.
#include "core/qif/import.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/base/user_file.h"
#include "core/base/platform.h"
#include "core/foreign_split/split.h"
#include "core/invest/securities.h"
#include "core/ledger/amount_range.h"
#include "core/ledger/postings.h"
#include "core/ledger/transactions.h"
#include "core/money/amounts.h"
#include "core/prices/store.h"
#include "core/prices/symbols.h"
#include "core/rates/exchange.h"

namespace tessary::qif {
namespace {

using ledger::AccountKind;
using ledger::LedgerAccount;

constexpr std::size_t kMaxNotes = 1000;

CoreError out_of_range(std::size_t line) { return CoreError::qif(line, "amount out of range"); }

Result<std::int64_t> read_amount(const QifImportContext& ctx, std::string_view text, std::uint32_t decimals,
                                 std::size_t line) {
  auto amount = money::parse_amount(text, decimals, ctx.options.decimal_separator);
  if (!amount) return CoreError::qif(line, amount.error().display());
  return *amount;
}

ledger::ClearedStatus status_of(QifStatus s) {
  switch (s) {
    case QifStatus::Cleared: return ledger::ClearedStatus::Cleared;
    case QifStatus::Reconciled: return ledger::ClearedStatus::Reconciled;
    case QifStatus::None: break;
  }
  return ledger::ClearedStatus::None;
}

std::string two_digit_date(const Date& d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%u/%u/%02d", static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()), static_cast<int>(d.year()) % 100);
  return buffer;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

// ================================================================================ shared lookups

std::optional<AccountKind> kind_for_qif_type(std::string_view type) {
  std::string t(ledger::trim_text(type));
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (t == "bank") return AccountKind::Checking;
  if (t == "cash") return AccountKind::Cash;
  if (t == "ccard") return AccountKind::Credit;
  if (t == "oth a") return AccountKind::Asset;
  if (t == "oth l") return AccountKind::Liability;
  if (t == "invst" || t == "port" || t == "mutual") return AccountKind::Brokerage;
  if (t == "ira" || t == "keogh" || t == "401(k)" || t == "403(b)" || t == "401(k)/403(b)" || t == "sep-ira") {
    return AccountKind::Retirement;
  }
  return std::nullopt;
}

Result<LedgerAccount> find_or_create_account(QifImportContext& ctx, std::string_view name, std::string_view type) {
  const std::string key(name);
  if (auto cached = ctx.accounts_by_name.find(key); cached != ctx.accounts_by_name.end()) return cached->second;
  const std::optional<AccountKind> kind = kind_for_qif_type(type);
  ASSIGN_OR_RETURN(std::optional<LedgerAccount> found, ledger::find_account_by_alias(ctx.db, name));
  LedgerAccount account;
  if (found) {
    account = std::move(*found);
    if (kind && *kind != account.kind) {
      // The file's kept rows count too: holding one in the account, it has postings; holding none,
      // the written ones are all there are, and only a count without the indexes needs them back.
      const auto kept = ctx.pending_by_account.find(account.id);
      std::int64_t postings = kept != ctx.pending_by_account.end() && !kept->second.empty() ? 1 : 0;
      if (postings == 0) {
        if (!ctx.dropped_indexes.empty()) TRY(flush_bookings(ctx));
        ASSIGN_OR_RETURN(postings, ledger::count_account_postings(ctx.db, account.id));
      }
      if (postings == 0) {
        TRY(ledger::set_account_kind(ctx.db, account.id, *kind));
        ASSIGN_OR_RETURN(account, ledger::get_account(ctx.db, account.id));
      }
    }
  } else {
    ledger::NewAccount input;
    input.name = key;
    input.kind = kind ? kind : (ctx.options.default_kind ? ctx.options.default_kind : AccountKind::Checking);
    ASSIGN_OR_RETURN(account, ledger::create_account(ctx.db, input));
    ctx.result.accounts_created.push_back(account.name);
  }
  ctx.accounts_by_name.emplace(key, account);
  return account;
}

Result<std::string> ensure_named_account(QifImportContext& ctx, std::string_view name, AccountKind kind) {
  const std::string key(name);
  if (auto found = ctx.account_ids_by_name.find(key); found != ctx.account_ids_by_name.end()) return found->second;
  ASSIGN_OR_RETURN(std::string id, ledger::ensure_account(ctx.db, name, kind));
  ctx.account_ids_by_name.emplace(key, id);
  return id;
}

Result<std::string> account_currency_cached(QifImportContext& ctx, const std::string& account_id) {
  if (auto found = ctx.currencies_by_account.find(account_id); found != ctx.currencies_by_account.end()) {
    return found->second;
  }
  ASSIGN_OR_RETURN(std::string code, ledger::account_currency(ctx.db, account_id));
  ctx.currencies_by_account.emplace(account_id, code);
  return code;
}

Result<std::string> first_posting_id(db::LedgerDb& db, const std::string& transaction_id) {
  return db.query_one("SELECT id FROM postings WHERE transaction_id = ?1 AND seq = 0", db::read_text0,
                      transaction_id);
}

// ====================================================================================== records

std::string bank_fingerprint(const LedgerAccount& account, const Date& date, std::int64_t amount,
                             const QifTransaction& record) {
  auto part = [](const std::optional<std::string>& s, bool lower) {
    if (!s) return std::string();
    const std::string_view t = ledger::trim_text(*s);
    return lower ? lower_text(t) : std::string(t);
  };
  return account.id + "|" + ledger::format_date(date) + "|" + std::to_string(amount) + "|" +
         part(record.payee, true) + "|" + part(record.num, false) + "|" + part(record.memo, true);
}

Result<ResolvedCategory> resolve_category(QifImportContext& ctx, std::string_view section_name,
                                          const std::optional<std::string>& text, std::int64_t amount) {
  const CategoryText read = read_category_text(text ? std::string_view(*text) : std::string_view());
  ResolvedCategory out;
  const std::string_view category = read.category;
  if (read.class_) out.class_ = std::string(*read.class_);
  if (category.empty()) {
    ASSIGN_OR_RETURN(out.account_id, ensure_named_account(ctx, "Uncategorized", AccountKind::Expense));
    return out;
  }
  if (const std::optional<std::string_view> bracketed = bracketed_account(category)) {
    const std::string_view name = *bracketed;
    const std::string lower_name = lower_text(name);
    std::string lower_section(section_name);
    for (char& c : lower_section) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string ascii_name(name);
    for (char& c : ascii_name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (ascii_name == lower_section) {
      ASSIGN_OR_RETURN(out.account_id, ensure_named_account(ctx, "Opening Balances", AccountKind::Equity));
      return out;
    }
    const auto type = ctx.account_types.find(lower_name);
    ASSIGN_OR_RETURN(LedgerAccount account,
                     find_or_create_account(ctx, name, type == ctx.account_types.end() ? "" : type->second));
    out.account_id = account.id;
    out.transfer_account = account.id;
    return out;
  }
  AccountKind kind = amount >= 0 ? AccountKind::Income : AccountKind::Expense;
  if (auto flag = ctx.category_income.find(lower_text(category)); flag != ctx.category_income.end()) {
    kind = flag->second ? AccountKind::Income : AccountKind::Expense;
  }
  std::string key = kind == AccountKind::Income ? "i\n" : "e\n";
  key += category;
  if (auto cached = ctx.category_ids.find(key); cached != ctx.category_ids.end()) {
    out.account_id = cached->second;
    return out;
  }
  ASSIGN_OR_RETURN(out.account_id, ledger::ensure_category_path(ctx.db, category, kind));
  ctx.category_ids.emplace(std::move(key), out.account_id);
  return out;
}

std::vector<TransferCandidate> unclaimed_transfer_candidates(const QifImportContext& ctx,
                                                             const std::vector<ledger::DuplicateCandidate>& rows) {
  std::vector<TransferCandidate> out;
  for (const ledger::DuplicateCandidate& row : rows) {
    if (ctx.booked_in_account.count(row.transaction_id)) continue;
    TransferCandidate c;
    c.transaction_id = row.transaction_id;
    for (const auto& p : row.postings) {
      if (!ctx.claimed_postings.count(p.first)) c.postings.push_back(p);
    }
    if (!c.postings.empty()) out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::vector<std::string>> postings_adding_up_to(const TransferCandidate& candidate,
                                                              std::int64_t amount) {
  if (candidate.postings.size() < 2) return std::nullopt;
  std::int64_t sum = 0;
  std::vector<std::string> ids;
  for (const auto& [posting_id, posting_amount] : candidate.postings) {
    if (__builtin_add_overflow(sum, posting_amount, &sum)) return std::nullopt;
    ids.push_back(posting_id);
  }
  if (sum != amount) return std::nullopt;
  return ids;
}

namespace {

// ledger::fill_transaction_blanks for a joining record, naming in its UPDATE only the columns it
// fills: the memos that follow a transaction's texts watch its num and memo columns, and some look
// up its postings by transaction, which while a large file's indexes are dropped (booking.cpp,
// note 6) reads every posting. Usually the other side gave the texts already, or neither has them.
Result<void> fill_written_blanks(QifImportContext& ctx, const std::string& transaction_id,
                                 const QifTransaction& record) {
  struct Texts {
    bool num = false, memo = false;  // whether the transaction has one
  };
  ASSIGN_OR_RETURN(Texts has, ctx.db.query_one("SELECT num IS NOT NULL, memo IS NOT NULL FROM transactions WHERE id = ?1",
                                               [](const db::Statement& r) -> Result<Texts> {
                                                 ASSIGN_OR_RETURN(std::int64_t num, r.integer(0));
                                                 ASSIGN_OR_RETURN(std::int64_t memo, r.integer(1));
                                                 return Texts{num != 0, memo != 0};
                                               },
                                               transaction_id));
  const std::optional<std::string> num = has.num ? std::nullopt : ledger::trimmed_or_none(record.num);
  const std::optional<std::string> memo = has.memo ? std::nullopt : ledger::trimmed_or_none(record.memo);
  if (num || memo) return ledger::fill_transaction_blanks(ctx.db, transaction_id, num, memo);
  TRY(ctx.db.execute("UPDATE transactions SET modified_at = ?2 WHERE id = ?1", transaction_id, ledger::now_stamp()));
  return Ok();
}

// The status, blanks and fingerprint a joining record gives its side of a written transaction.
Result<void> update_written_side(QifImportContext& ctx, const QifTransaction& record, const std::string& transaction_id,
                                 const std::vector<std::string>& posting_ids, const std::string& fingerprint) {
  if (record.status != QifStatus::None) {
    const std::string status(ledger::status_text(status_of(record.status)));
    for (const std::string& id : posting_ids) {
      ASSIGN_OR_RETURN(std::int64_t changed, ctx.db.execute("UPDATE postings SET status = ?2 WHERE id = ?1", id, status));
      if (changed == 0) return CoreError::not_found("posting " + id);
    }
  }
  TRY(fill_written_blanks(ctx, transaction_id, record));
  return ledger::set_posting_fingerprint(ctx.db, posting_ids.front(), fingerprint);
}

}  // namespace

Result<void> claim_existing_side(QifImportContext& ctx, const LedgerAccount& account, const QifTransaction& record,
                                 std::int64_t amount, const std::string& transaction_id,
                                 const std::vector<std::string>& posting_ids, bool replace_amount) {
  TRY(refuse_unread_postings(posting_ids));
  const std::string fingerprint = bank_fingerprint(account, record.date, amount, record);
  if (replace_amount) {
    TRY(write_if_pending(ctx, transaction_id));
    TRY(ledger::set_posting_amount(ctx.db, posting_ids.front(), amount));
    TRY(balance_joined_transfer(ctx, transaction_id));
    TRY(foreign_split::split_or_queue(ctx.db, transaction_id));
  }
  if (const auto kept = ctx.pending_transaction_at.find(transaction_id); kept != ctx.pending_transaction_at.end()) {
    // Not written yet: the same changes on the kept rows (see the design notes in booking.cpp).
    PendingTransaction& t = ctx.pending_transactions[kept->second];
    for (const std::string& id : posting_ids) {
      const auto begin = ctx.pending_postings.begin() + static_cast<std::ptrdiff_t>(t.first_posting);
      const auto end = begin + static_cast<std::ptrdiff_t>(t.posting_count);
      const auto p = std::find_if(begin, end, [&](const PendingPosting& kept) { return kept.id == id; });
      if (p == end) return CoreError::not_found("posting " + id + " is not one of its transaction's");
      if (record.status != QifStatus::None) p->posting.status = status_of(record.status);
      if (id == posting_ids.front()) p->fingerprint = fingerprint;
    }
    if (!t.num) t.num = ledger::trimmed_or_none(record.num);
    if (!t.memo) t.memo = ledger::trimmed_or_none(record.memo);
    t.modified_at = ledger::now_stamp();
  } else if (ctx.options.skip_duplicates) {
    // A bank download's look-ups of look-alikes read the register as they go.
    TRY(update_written_side(ctx, record, transaction_id, posting_ids, fingerprint));
  } else {
    const std::optional<std::string> status =
        record.status == QifStatus::None ? std::nullopt
                                         : std::optional<std::string>(ledger::status_text(status_of(record.status)));
    note_written_side(ctx, transaction_id, posting_ids, status, fingerprint, record.num, record.memo);
  }
  for (const std::string& id : posting_ids) ctx.claimed_postings.insert(id);
  ++ctx.result.transfers_merged;
  return Ok();
}

namespace {

// The review path: proposes the existing posting `posting_id` as the record's twin.
Result<void> queue_for_review(QifImportContext& ctx, const LedgerAccount& account, const QifTransaction& record,
                              std::int64_t amount, const std::string& posting_id) {
  ctx.queued_matches.insert(posting_id);
  ASSIGN_OR_RETURN(auto waiting, ctx.db.query_opt("SELECT 1 FROM pending_txns WHERE match_posting_id = ?1 AND "
                                                  "account_id = ?2 AND amount = ?3",
                                                  db::read_int0, posting_id, account.id, amount));
  if (waiting) {
    ++ctx.result.duplicates_skipped;
    return Ok();
  }
  struct Twin {
    std::string date;
    std::optional<std::string> payee;
  };
  ASSIGN_OR_RETURN(Twin twin, ctx.db.query_one(
                                  "SELECT po.date, py.name FROM postings po JOIN transactions t ON t.id = "
                                  "po.transaction_id LEFT JOIN payees py ON py.id = t.payee_id WHERE po.id = ?1",
                                  [](const db::Statement& r) -> Result<Twin> {
                                    ASSIGN_OR_RETURN(std::string date, r.text(0));
                                    ASSIGN_OR_RETURN(std::optional<std::string> payee, r.opt_text(1));
                                    return Twin{std::move(date), std::move(payee)};
                                  },
                                  posting_id));
  const std::string note = "looks like " + twin.payee.value_or("the entry") + " on " + twin.date +
                           ": take it to mark that entry cleared, or say it is new";
  ASSIGN_OR_RETURN(std::string id, ledger::new_id());
  const std::optional<std::string> payee = ledger::trimmed_or_none(record.payee);
  ASSIGN_OR_RETURN(std::int64_t inserted,
                   ctx.db.execute("INSERT OR IGNORE INTO pending_txns(id, source, native_id, source_account_id, "
                                  "account_id, date, amount, description, payee, category_id, memo, state, "
                                  "match_posting_id, match_note, fetched_at) VALUES (?1, 'qif', ?2, ?3, ?4, ?5, "
                                  "?6, ?7, ?8, NULL, ?9, 'matched', ?10, ?11, ?12)",
                                  id, ctx.file_hash + ":" + std::to_string(record.line), account.id, account.id,
                                  ledger::format_date(record.date), amount, payee.value_or(""), payee,
                                  ledger::trimmed_or_none(record.memo), posting_id, note, ledger::now_stamp()));
  if (inserted > 0) {
    ++ctx.result.queued_for_review;
  } else {
    ++ctx.result.duplicates_skipped;
  }
  return Ok();
}

// The three joining passes over the unclaimed candidates; true when the record joined one.
Result<bool> join_transfer(QifImportContext& ctx, const LedgerAccount& account, const QifTransaction& record,
                           std::int64_t amount, const std::string& transfer_id) {
  ASSIGN_OR_RETURN(std::string own_currency, account_currency_cached(ctx, account.id));
  ASSIGN_OR_RETURN(std::string other_currency, account_currency_cached(ctx, transfer_id));
  std::vector<ledger::DuplicateCandidate> rows = section_transfer_candidates(ctx, transfer_id, record.date);
  TRY(read_candidate_postings(ctx, rows, {amount}, own_currency != other_currency));
  const std::vector<TransferCandidate> candidates = unclaimed_transfer_candidates(ctx, rows);
  // Pass one: a posting of exactly this amount.
  for (const TransferCandidate& c : candidates) {
    for (const auto& [posting_id, posting_amount] : c.postings) {
      if (posting_amount != amount) continue;
      TRY(claim_existing_side(ctx, account, record, amount, c.transaction_id, {posting_id}, false));
      return true;
    }
  }
  // Pass two: several postings that add up to it.
  for (const TransferCandidate& c : candidates) {
    const std::optional<std::vector<std::string>> ids = postings_adding_up_to(c, amount);
    if (!ids) continue;
    TRY(claim_existing_side(ctx, account, record, amount, c.transaction_id, *ids, false));
    return true;
  }
  // Pass three: between currencies, the side entered in this account with another amount.
  if (candidates.empty() || own_currency == other_currency) return false;
  std::unordered_map<std::string, std::int64_t> days;
  for (const ledger::DuplicateCandidate& row : rows) days.emplace(row.transaction_id, row.days);
  for (const TransferCandidate& c : candidates) {
    if (days[c.transaction_id] > 3) continue;
    const std::pair<std::string, std::int64_t>* only = nullptr;
    int nonzero = 0;
    for (const auto& p : c.postings) {
      if (p.second == 0) continue;
      ++nonzero;
      only = &p;
    }
    if (nonzero != 1 || (only->second > 0) != (amount > 0) || amount == 0) continue;
    TRY(claim_existing_side(ctx, account, record, amount, c.transaction_id, {only->first}, true));
    return true;
  }
  return false;
}

// A posting of a transaction already booked: its id, account and amount.
struct BookedPosting {
  std::string id;
  std::string account_id;
  std::int64_t amount = 0;
};

// Every posting of a booked transaction, from the kept rows or the ledger.
Result<std::vector<BookedPosting>> booked_postings(QifImportContext& ctx, const std::string& transaction_id) {
  std::vector<BookedPosting> out;
  if (const auto kept = ctx.pending_transaction_at.find(transaction_id); kept != ctx.pending_transaction_at.end()) {
    const PendingTransaction& t = ctx.pending_transactions[kept->second];
    for (std::size_t i = t.first_posting; i < t.first_posting + t.posting_count; ++i) {
      const PendingPosting& p = ctx.pending_postings[i];
      out.push_back({p.id, p.posting.account_id, p.posting.amount});
    }
    return out;
  }
  TRY(write_if_pending(ctx, transaction_id));  // the query reads by transaction: indexes made again
  return ctx.db.query_all("SELECT id, account_id, amount FROM postings WHERE transaction_id = ?1 ORDER BY seq",
                          [](const db::Statement& r) -> Result<BookedPosting> {
                            BookedPosting p;
                            ASSIGN_OR_RETURN(p.id, r.text(0));
                            ASSIGN_OR_RETURN(p.account_id, r.text(1));
                            ASSIGN_OR_RETURN(p.amount, r.integer(2));
                            return p;
                          },
                          transaction_id);
}

// Whether this file's import booked the transaction: kept, or written since the file began.
Result<bool> booked_by_this_file(QifImportContext& ctx, const std::string& transaction_id) {
  if (ctx.pending_transaction_at.count(transaction_id)) return true;
  return ctx.db.query_one("SELECT created_at >= ?2 FROM transactions WHERE id = ?1",
                          [](const db::Statement& r) -> Result<bool> {
                            ASSIGN_OR_RETURN(std::int64_t later, r.integer(0));
                            return later != 0;
                          },
                          transaction_id, ctx.started_at);
}

// A transfer line of a split and the plain transfer booked before it from the other account's
// register.
struct SplitSide {
  std::size_t leg = 0;                       // the line's index in the split's postings
  std::string transaction_id;                // the plain transfer
  std::string own_posting;                   // its posting in the section's account
  std::string other_posting;                 // its posting in the line's account
  bool this_file = false;                    // booked by this file's import
};

// Joins a record with splits with the plain transfers its transfer lines find: the other account's
// register, written as one simple transfer per line, may have come first. A line finds, by the
// rules of a simple transfer (date window, unclaimed, not this section's), a transaction of just
// two postings: one of the line's amount in this account, one of the opposite in the line's
// account. The first one found then holds the split's postings: its posting in this account
// gives way to the split's own posting and its other lines, and each found posting in a line's
// account takes that line's place, keeping its status and fingerprint; the others found, emptied,
// go. True when the record joined.
Result<bool> join_split_transfer(QifImportContext& ctx, const QifTransaction& record,
                                 const ledger::TransactionRecord& txn,
                                 const std::vector<std::optional<std::string>>& transfer_of,
                                 const std::string& fingerprint) {
  std::vector<SplitSide> sides;
  for (std::size_t i = 1; i < txn.postings.size(); ++i) {
    if (!transfer_of[i]) continue;
    const std::int64_t part = -txn.postings[i].amount;
    std::vector<ledger::DuplicateCandidate> rows = section_transfer_candidates(ctx, *transfer_of[i], record.date);
    TRY(read_candidate_postings(ctx, rows, {part}, false));
    for (const TransferCandidate& c : unclaimed_transfer_candidates(ctx, rows)) {
      if (std::any_of(sides.begin(), sides.end(), [&](const SplitSide& s) { return s.transaction_id == c.transaction_id; })) {
        continue;
      }
      const auto own = std::find_if(c.postings.begin(), c.postings.end(), [&](const auto& p) { return p.second == part; });
      if (own == c.postings.end()) continue;
      TRY(refuse_unread_postings({own->first}));
      ASSIGN_OR_RETURN(bool this_file, booked_by_this_file(ctx, c.transaction_id));
      ASSIGN_OR_RETURN(std::vector<BookedPosting> postings, booked_postings(ctx, c.transaction_id));
      if (postings.size() != 2) continue;
      const BookedPosting& other = postings[0].id == own->first ? postings[1] : postings[0];
      if (other.account_id != *transfer_of[i] || other.amount != -part || ctx.claimed_postings.count(other.id)) continue;
      sides.push_back({i, c.transaction_id, own->first, other.id, this_file});
      break;
    }
  }
  if (sides.empty()) return false;

  ASSIGN_OR_RETURN(std::vector<ledger::HomeValue> homes,
                   ledger::check_postings_with(
                       ctx.home_currency,
                       [&](const std::string& account_id) { return account_currency_cached(ctx, account_id); },
                       txn.postings));
  for (const SplitSide& side : sides) TRY(write_if_pending(ctx, side.transaction_id));
  const std::string& joined = sides.front().transaction_id;
  ASSIGN_OR_RETURN(std::string date,
                   ctx.db.query_one("SELECT date FROM transactions WHERE id = ?1", db::read_text0, joined));
  for (const SplitSide& side : sides) {
    const ledger::PostingRecord& line = txn.postings[side.leg];
    TRY(ctx.db.execute("DELETE FROM postings WHERE id = ?1", side.own_posting));
    TRY(ctx.db.execute("UPDATE postings SET transaction_id = ?2, seq = ?3, date = ?4, memo = COALESCE(?5, memo), "
                       "class = COALESCE(?6, class) WHERE id = ?1",
                       side.other_posting, joined, static_cast<std::int64_t>(side.leg), date,
                       ledger::trimmed_or_none(line.memo), ledger::trimmed_or_none(line.class_)));
    if (side.transaction_id != joined) {
      // A booking is undone: its one side now stands in the joined transaction. One of this file
      // leaves its count; one of an earlier file is reported, so that a request counts it off the
      // file that booked it.
      if (side.this_file) {
        if (ctx.result.transactions_added > 0) --ctx.result.transactions_added;
      } else {
        ASSIGN_OR_RETURN(std::string booked_at, ctx.db.query_one("SELECT created_at FROM transactions WHERE id = ?1",
                                                                 db::read_text0, side.transaction_id));
        ctx.result.removed_earlier.push_back(std::move(booked_at));
      }
      TRY(ctx.db.execute("DELETE FROM transactions WHERE id = ?1", side.transaction_id));
    }
    ctx.claimed_postings.insert(side.own_posting);
    ctx.claimed_postings.insert(side.other_posting);
    ++ctx.result.transfers_merged;
  }
  for (std::size_t i = 0; i < txn.postings.size(); ++i) {
    if (std::any_of(sides.begin(), sides.end(), [&](const SplitSide& s) { return s.leg == i; })) continue;
    const std::optional<std::string_view> rate_kind =
        homes[i].rate_kind ? std::optional<std::string_view>(*homes[i].rate_kind) : std::nullopt;
    ASSIGN_OR_RETURN(std::string id, ledger::insert_postings(ctx.db, joined, static_cast<std::int64_t>(i), date,
                                                             txn.postings[i], homes[i].home_amount, rate_kind));
    if (i == 0) {
      TRY(ledger::set_posting_fingerprint(ctx.db, id, fingerprint));
      ctx.claimed_postings.insert(id);
    }
    ctx.unchecked_accounts.insert(txn.postings[i].account_id);
  }
  TRY(fill_written_blanks(ctx, joined, record));
  for (const SplitSide& side : sides) TRY(refresh_ledger_transfer(ctx, side.transaction_id));
  return true;
}

}  // namespace

Result<void> import_bank_section(QifImportContext& ctx, const LedgerAccount& account, std::uint32_t minor_units,
                                 const QifTransaction& record) {
  ASSIGN_OR_RETURN(std::int64_t amount, read_amount(ctx, record.amount, minor_units, record.line));
  const std::string fingerprint = bank_fingerprint(account, record.date, amount, record);

  if (ctx.options.skip_duplicates) {
    ASSIGN_OR_RETURN(auto marked, ledger::postings_by_fingerprint(ctx.db, fingerprint));
    for (const auto& [posting_id, transaction_id] : marked) {
      if (ctx.queued_matches.count(posting_id) || ctx.booked_in_account.count(transaction_id)) continue;
      return queue_for_review(ctx, account, record, amount, posting_id);
    }
    ASSIGN_OR_RETURN(std::optional<ledger::MatchedPosting> near,
                     ledger::match_candidates(ctx.db, account.id, record.date, amount,
                                              ledger::trimmed_or_none(record.payee), 5, ctx.queued_matches,
                                              ctx.booked_in_account));
    if (near) return queue_for_review(ctx, account, record, amount, near->posting_id);
  }

  ASSIGN_OR_RETURN(std::string own_currency, account_currency_cached(ctx, account.id));
  const bool foreign = own_currency != ctx.home_currency;
  ledger::TransactionData txn;
  txn.postings.reserve(record.splits.size() + 2);  // its own, the legs and an Imbalance posting
  txn.date = record.date;
  txn.num = record.num;
  txn.payee = record.payee;
  txn.memo = record.memo;
  txn.source = ctx.options.source;
  ledger::PostingData own;
  own.account_id = account.id;
  own.amount = amount;
  own.status = status_of(record.status);

  if (!record.splits.empty()) {
    std::vector<ledger::PostingData> legs;
    std::vector<std::optional<std::string>> transfer_of{std::nullopt};  // per posting: its transfer account
    std::int64_t sum = 0;
    for (const QifSplit& split : record.splits) {
      ASSIGN_OR_RETURN(std::int64_t part, read_amount(ctx, split.amount, minor_units, record.line));
      if (__builtin_add_overflow(sum, part, &sum)) return out_of_range(record.line);
      ASSIGN_OR_RETURN(ResolvedCategory resolved, resolve_category(ctx, account.name, split.category, part));
      ledger::PostingData leg;
      leg.account_id = resolved.account_id;
      leg.amount = -part;
      leg.memo = split.memo;
      leg.class_ = resolved.class_;
      if (!resolved.transfer_account && foreign) {
        leg.entered_amount = leg.amount;
        leg.entered_currency = own_currency;
      }
      legs.push_back(std::move(leg));
      transfer_of.push_back(resolved.transfer_account);
    }
    txn.postings.push_back(std::move(own));
    for (auto& leg : legs) txn.postings.push_back(std::move(leg));
    if (sum != amount) {
      std::int64_t difference = 0;
      if (__builtin_sub_overflow(sum, amount, &difference)) return out_of_range(record.line);
      ledger::PostingData imbalance;
      ASSIGN_OR_RETURN(imbalance.account_id, ensure_named_account(ctx, "Imbalance", AccountKind::Equity));
      imbalance.amount = difference;
      txn.postings.push_back(std::move(imbalance));
      ctx.result.warnings.push_back("line " + std::to_string(record.line) + ": splits sum to " + std::to_string(sum) +
                                    " but total is " + std::to_string(amount) + "; difference posted to Imbalance");
      transfer_of.push_back(std::nullopt);
    }
    ASSIGN_OR_RETURN(bool joined, join_split_transfer(ctx, record, txn, transfer_of, fingerprint));
    if (joined) return Ok();
  } else {
    ASSIGN_OR_RETURN(ResolvedCategory resolved, resolve_category(ctx, account.name, record.category, amount));
    own.class_ = resolved.class_;
    ledger::PostingData other;
    other.account_id = resolved.account_id;
    other.amount = -amount;
    if (!resolved.transfer_account && foreign) {
      other.entered_amount = other.amount;
      other.entered_currency = own_currency;
    }
    txn.postings.push_back(std::move(own));
    txn.postings.push_back(std::move(other));
    if (resolved.transfer_account) {
      ASSIGN_OR_RETURN(bool joined, join_transfer(ctx, account, record, amount, *resolved.transfer_account));
      if (joined) return Ok();
    }
  }

  ASSIGN_OR_RETURN(std::string transaction_id, book_transaction(ctx, std::move(txn), fingerprint));
  ctx.booked_in_account.insert(transaction_id);
  ++ctx.result.transactions_added;
  ++ctx.result.added_by_account[account.name];
  return Ok();
}

std::string skip_investment_record(QifImportContext& ctx, const LedgerAccount& account,
                                   const QifInvestTransaction& record) {
  const std::string action(ledger::trim_text(record.action));
  std::string line = two_digit_date(record.date) + " " + account.name + ": " + action;
  if (record.security) line += " " + *record.security;
  if (record.quantity) line += ", " + *record.quantity + " shares";
  if (record.amount && *record.amount != "0" && *record.amount != "0.00") line += ", " + *record.amount;
  ++ctx.result.investment_skipped;
  ctx.result.investment_skipped_lines.push_back(std::move(line));
  return ascii_upper(action);
}

// ======================================================================= Currency Exchange legs

Result<std::unordered_set<std::string>> exchange_posting_ids(db::LedgerDb& db) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids,
                   db.query_all("SELECT po.id FROM postings po JOIN accounts a ON a.id = po.account_id "
                                "WHERE a.kind = 'equity' AND a.name = 'Currency Exchange'",
                                db::read_text0));
  return std::unordered_set<std::string>(ids.begin(), ids.end());
}

Result<std::vector<std::string>> new_exchange_lines(db::LedgerDb& db, const std::unordered_set<std::string>& before) {
  struct Row {
    std::string id;
    std::string date;
    std::int64_t amount = 0;
    std::optional<std::string> names;
  };
  ASSIGN_OR_RETURN(std::vector<Row> rows,
                   db.query_all("SELECT po.id, po.date, po.amount, (SELECT group_concat(a2.name, ' / ') FROM "
                                "postings p2 JOIN accounts a2 ON a2.id = p2.account_id WHERE p2.transaction_id = "
                                "po.transaction_id AND p2.id <> po.id) FROM postings po JOIN accounts a ON a.id = "
                                "po.account_id WHERE a.kind = 'equity' AND a.name = 'Currency Exchange' "
                                "ORDER BY po.date",
                                [](const db::Statement& r) -> Result<Row> {
                                  Row row;
                                  ASSIGN_OR_RETURN(row.id, r.text(0));
                                  ASSIGN_OR_RETURN(row.date, r.text(1));
                                  ASSIGN_OR_RETURN(row.amount, r.integer(2));
                                  ASSIGN_OR_RETURN(row.names, r.opt_text(3));
                                  return row;
                                }));
  std::vector<std::string> lines;
  for (const Row& row : rows) {
    if (before.count(row.id)) continue;
    lines.push_back(row.date + ": " + row.names.value_or("") + " (" + money::format_grouped(row.amount, 2) + ")");
  }
  return lines;
}

// ==================================================================================== the driver

std::vector<std::string> capped_notes(std::vector<std::string> notes) {
  if (notes.size() <= kMaxNotes) return notes;
  const std::size_t more = notes.size() - kMaxNotes;
  notes.resize(kMaxNotes);
  notes.push_back("\xE2\x80\xA6" "and " + std::to_string(more) + " more");
  return notes;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::vector<std::string> file_account_names(const QifFile& file, const std::optional<std::string>& default_account) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view name) {
    if (seen.emplace(name).second) names.emplace_back(name);
  };
  auto add_bracketed = [&](const std::optional<std::string>& text) {
    if (!text) return;
    if (const auto name = bracketed_account(read_category_text(*text).category)) add(*name);
  };
  for (const QifAccount& account : file.accounts) {
    if (account.name) {
      add(*account.name);
    } else if (default_account) {
      add(*default_account);
    }
    for (const QifTransaction& t : account.transactions) {
      add_bracketed(t.category);
      for (const QifSplit& split : t.splits) add_bracketed(split.category);
    }
    for (const QifInvestTransaction& t : account.invest_transactions) add_bracketed(t.category);
  }
  return names;
}

bool is_bank_file(const QifFile& file) {
  if (!file.categories.empty()) return false;
  for (const QifAccount& account : file.accounts) {
    if (!account.invest_transactions.empty()) return false;
    for (const QifTransaction& t : account.transactions) {
      if (t.status == QifStatus::Reconciled || !t.splits.empty()) return false;
      if (t.category && !ledger::trim_text(*t.category).empty()) return false;
    }
  }
  return true;
}

std::string import_file_name(const std::filesystem::path& path) {
  return platform::path_text(path.filename().empty() ? path : path.filename());
}

Result<QifImportResult> import_file(db::LedgerDb& db, const std::filesystem::path& path,
                                    const QifImportOptions& options) {
  ASSIGN_OR_RETURN(std::string bytes, user_file::read_user_file(path, user_file::kQifLimit));
  const std::string hash = sha256_hex(bytes);
  const std::string name = import_file_name(path);
  ASSIGN_OR_RETURN(auto seen, db.query_opt("SELECT 1 FROM imports WHERE file_hash = ?1", db::read_int0, hash));
  if (seen) {
    QifImportResult result;
    result.file = name;
    result.already_imported = true;
    return result;
  }
  const std::string text = decode_text(bytes);
  bytes.clear();
  bytes.shrink_to_fit();
  return import_qif_text(db, text, name, hash, options);
}

namespace {

Result<void> import_prices(QifImportContext& ctx, const QifFile& file) {
  ASSIGN_OR_RETURN(std::vector<invest::Security> securities, invest::list_securities(ctx.db));
  std::unordered_map<std::string, std::string> by_symbol;
  for (const invest::Security& s : securities) {
    if (s.symbol) by_symbol[ascii_upper(ledger::trim_text(*s.symbol))] = s.id;
  }
  std::unordered_map<std::string, std::uint64_t> unlisted;
  std::vector<std::string> unlisted_order;
  for (const QifPrice& price : file.prices) {
    const auto found = by_symbol.find(ascii_upper(price.symbol));
    if (found == by_symbol.end()) {
      if (unlisted[price.symbol]++ == 0) unlisted_order.push_back(price.symbol);
      continue;
    }
    auto value = money::parse_mixed_number(price.price, 6);
    if (!value || *value <= 0) continue;
    if (prices::is_futures_symbol(price.symbol, *value)) continue;
    TRY(prices::upsert_price(ctx.db, found->second, price.date, *value, "quicken"));
  }
  if (unlisted_order.empty()) return Ok();
  std::stable_sort(unlisted_order.begin(), unlisted_order.end(),
                   [&](const std::string& a, const std::string& b) { return unlisted[a] > unlisted[b]; });
  std::string list;
  for (std::size_t i = 0; i < unlisted_order.size() && i < 8; ++i) {
    if (i) list += ", ";
    list += unlisted_order[i] + " (" + std::to_string(unlisted[unlisted_order[i]]) + ")";
  }
  ctx.result.warnings.push_back("prices for symbols not in the security list were skipped: " + list +
                                (unlisted_order.size() > 8 ? ", ..." : ""));
  return Ok();
}

// Each section's records are let go once booked: nothing reads them again, and a large file's
// later steps (its last parts, the indexes made again) then have that memory.
Result<void> import_accounts(QifImportContext& ctx, QifFile& file) {
  for (QifAccount& qif_account : file.accounts) {
    std::string name;
    if (qif_account.name) {
      name = *qif_account.name;
    } else if (ctx.options.default_account) {
      name = *ctx.options.default_account;
    } else if (!qif_account.transactions.empty() || !qif_account.invest_transactions.empty()) {
      return CoreError::invalid("file has no !Account header; specify the account to import into");
    } else {
      continue;
    }
    ASSIGN_OR_RETURN(LedgerAccount account, find_or_create_account(ctx, name, qif_account.type));
    ASSIGN_OR_RETURN(std::string currency, account_currency_cached(ctx, account.id));
    ASSIGN_OR_RETURN(std::uint32_t minor_units, ledger::currency_minor_units(ctx.db, currency));
    ctx.booked_in_account.clear();
    TRY(load_section_transfers(ctx, account.id, qif_account));
    for (const QifTransaction& record : qif_account.transactions) {
      TRY(import_bank_section(ctx, account, minor_units, record));
    }
    std::vector<QifTransaction>().swap(qif_account.transactions);
    std::map<std::string, std::uint64_t> tally;
    for (const QifInvestTransaction& record : qif_account.invest_transactions) {
      ASSIGN_OR_RETURN(std::optional<std::string> label, import_investment_section(ctx, account, minor_units, record));
      if (label) ++tally[*label];
    }
    if (tally.empty()) continue;
    std::string note = account.name + ": skipped investment actions: ";
    bool first = true;
    for (const auto& [label, count] : tally) {
      note += (first ? "" : ", ") + label + " x" + std::to_string(count);
      first = false;
    }
    ctx.result.warnings.push_back(std::move(note));
  }
  TRY(finish_bookings(ctx));
  return check_written_balances(ctx);
}

// The page cache a file's import may fill, in KiB. A large file's new pages and the index pages
// it changes do not fit the connection's usual cache; spilled mid-import, each page is written to
// the log (and encrypted) and read back (and decrypted) again before the commit writes it once
// more. 100,000 records change about 140 MB of pages. A file too large to keep whole is written
// in parts (booking.cpp), which spill little in this cache; the records let go as their sections
// are booked make room for it. The cache grows only as pages are used.
constexpr std::int64_t kImportCacheKiB = 768 * 1024;

Result<QifImportResult> import_parsed(db::LedgerDb& db, QifFile file, const std::string& file_name,
                                      const std::optional<std::string>& file_hash, const QifImportOptions& options);

}  // namespace

Result<QifImportResult> import_qif_text(db::LedgerDb& db, std::string_view text, const std::string& file_name,
                                        const std::optional<std::string>& file_hash,
                                        const QifImportOptions& options) {
  ASSIGN_OR_RETURN(QifFile file, parse_qif(text, options.day_first));
  // The larger cache lasts for this file only.
  return db::with_cache_of_at_least(
      db, kImportCacheKiB, [&] { return import_parsed(db, std::move(file), file_name, file_hash, options); });
}

namespace {

// Runs a file's import in a database transaction of its own when none is open, else in a
// savepoint. A savepoint held over the whole file, even inside a transaction of its own, kept every
// ledger page the file changed in the statement journal, and each later statement that wrote
// walked all of it when it ended: into a ledger larger than the file, the import grew with the
// square of the file (booking.cpp, note 7).
Result<void> in_file_transaction(db::LedgerDb& db, const std::function<Result<void>()>& body) {
  if (sqlite3_get_autocommit(db.raw()) == 0) return db::with_savepoint(db, "qif_file", body);
  TRY(db.exec_batch("BEGIN IMMEDIATE"));
  Result<void> result = body();
  if (result.ok()) result = db.exec_batch("COMMIT");
  // The body's (or the COMMIT's) error is the one to report; a failing rollback cannot add to it.
  if (!result.ok() && sqlite3_get_autocommit(db.raw()) == 0) db.exec_batch("ROLLBACK").ignore_error();
  return result;
}

Result<QifImportResult> import_parsed(db::LedgerDb& db, QifFile file, const std::string& file_name,
                                      const std::optional<std::string>& file_hash, const QifImportOptions& options) {
  QifImportContext ctx{db, options, file_hash.value_or(file_name), "", ledger::now_stamp(), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0, {}, 0, false, {}, {}, {}, {}, {}, {}, {}, false, {}, {}};
  ctx.result.file = file_name;
  if (options.detect_bank_file) {
    const bool bank = is_bank_file(file);
    ctx.result.bank_file = bank;
    ctx.options.skip_duplicates = options.skip_duplicates && bank;
  }
  for (const QifCategory& c : file.categories) ctx.category_income[lower_text(c.name)] = c.income;
  for (const QifAccount& a : file.accounts) {
    if (a.name) ctx.account_types[lower_text(*a.name)] = a.type;
  }
  ctx.named_accounts = file_account_names(file, options.default_account);
  for (const QifAccount& a : file.accounts) {
    auto widen = [&](const Date& d) {
      if (!ctx.record_dates) ctx.record_dates.emplace(d, d);
      ctx.record_dates->first = std::min(ctx.record_dates->first, d);
      ctx.record_dates->second = std::max(ctx.record_dates->second, d);
    };
    for (const QifTransaction& t : a.transactions) widen(t.date);
    for (const QifInvestTransaction& t : a.invest_transactions) widen(t.date);
  }
  TRY(ledger::prepare_amount_checks(db));
  TRY(in_file_transaction(db, [&]() -> Result<void> {
    ASSIGN_OR_RETURN(ctx.pending_limit, pending_limit_for(ctx, file));
    reserve_pending(ctx, file);
    ASSIGN_OR_RETURN(std::unordered_set<std::string> before, exchange_posting_ids(db));
    ASSIGN_OR_RETURN(ctx.home_currency, ledger::home_currency(db));
    for (const QifCategory& c : file.categories) {
      TRY(ledger::ensure_category_path(db, c.name, c.income ? AccountKind::Income : AccountKind::Expense));
    }
    for (const QifSecurity& s : file.securities) {
      auto security = invest::ensure_security(db, s.name, s.symbol, s.type);
      if (!security) return std::move(security).error();
    }
    TRY(import_accounts(ctx, file));
    if (!file.prices.empty()) TRY(import_prices(ctx, file));
    ASSIGN_OR_RETURN(ctx.result.exchange_lines, new_exchange_lines(db, before));
    if (file_hash) {
      ASSIGN_OR_RETURN(std::string id, ledger::new_id());
      std::optional<std::string> notes;
      for (const std::string& w : capped_notes(ctx.result.warnings)) {
        if (notes) {
          *notes += "\n";
          *notes += w;
        } else {
          notes = w;
        }
      }
      TRY(db.execute("INSERT INTO imports(id, file_name, file_hash, imported_at, transactions, notes) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     id, file_name, *file_hash, ledger::now_stamp(),
                     static_cast<std::int64_t>(ctx.result.transactions_added), notes));
    }
    if (options.revalue_after) {
      ASSIGN_OR_RETURN([[maybe_unused]] rates::RevalueSummary revalued, rates::revalue_all_within(db));
    }
    return Ok();
  }));
  for (std::string& w : file.warnings) ctx.result.warnings.push_back(std::move(w));
  ctx.result.warnings = capped_notes(std::move(ctx.result.warnings));
  return std::move(ctx.result);
}

}  // namespace

}  // namespace tessary::qif
