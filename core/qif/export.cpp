// The QIF writer: the whole-ledger layout, account blocks, bank-like registers with their
// counterparts and splits, and the walk of the whole ledger that hands each register its
// transactions. The investment registers' records, with their action words, are export_invest.cpp.
//
// Design notes.
//   1. A bank-like register writes one record per posting in the account, in posting date, then
//      creation, then seq order. What the record names as its other side is, in this order: the
//      balance-sheet account of a transfer (the first share-carrying balance-sheet posting, else
//      the first posting, when it lies in another balance-sheet account); the first other posting
//      that carries shares; else every other posting, as splits when there are several.
//   2. Split amounts are in the exported account's currency; converted ones can miss the record's
//      amount by a little, and the remainder goes to the largest category split (the later one of
//      equals), else to the last split, so that the splits always add up to the record.
//   3. The whole ledger is read once, in one read savepoint: transactions and postings in storage
//      order, joined in memory, each transaction handed to the registers it touches once its last
//      posting is read. Investment registers take their rows' order, actions, securities and prices
//      from the transactions in hand (invest::register_lines_of); the one-account export reads them
//      from invest::register_page, and the two must agree.
#include "core/qif/export.h"

#include <sqlite3.h>

#include <algorithm>
#include <cassert>
#include <ctime>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/invest/register.h"
#include "core/invest/securities.h"
#include "core/ledger/transactions.h"
#include "core/money/amounts.h"
#include "core/qif/export_internal.h"

namespace tessary::qif {
namespace {

using ledger::AccountKind;
using ledger::LedgerAccount;
using ledger::PostingDetail;

constexpr __int128 kLimit = std::numeric_limits<std::int64_t>::max();
using ledger::is_category;

using namespace internal;  // the pieces both halves of the writer share (export_internal.h)

// ---- bank-like registers ----

PostingDetail made_up_counterpart(const PostingDetail& from, std::int64_t this_amount) {
  PostingDetail p;
  p.account_id = from.account_id;
  p.account_name = from.account_name;
  p.account_kind = from.account_kind;
  p.currency = from.currency;
  p.amount = -this_amount;
  return p;
}

// The split amounts of several counterparts, remainder included; `home` is the home currency.
std::vector<std::int64_t> split_amounts(const std::string& home, const LedgerAccount& exported,
                                        const PostingDetail& self,
                                        const std::vector<const PostingDetail*>& counterparts) {
  std::vector<std::int64_t> splits;
  for (const PostingDetail* cp : counterparts) {
    const PostingDetail& c = *cp;
    if (const std::optional<std::int64_t> own_figure = amount_in(c, exported.currency)) {
      splits.push_back(-*own_figure);
    } else {
      const std::int64_t base = c.currency == home ? c.amount : c.home_amount.value_or(c.amount);
      const std::int64_t own =
          exported.currency == home ? self.amount : self.home_amount.value_or(self.amount);
      if (own == 0) {
        splits.push_back(-base);
      } else {
        const __int128 q = static_cast<__int128>(base) * self.amount / own;
        const __int128 clamped = std::clamp<__int128>(q, -kLimit, kLimit);
        splits.push_back(-static_cast<std::int64_t>(clamped));
      }
    }
  }
  __int128 sum = 0;
  for (std::int64_t s : splits) sum += s;
  const __int128 d = static_cast<__int128>(self.amount) - sum;
  if (d != 0 && !splits.empty()) {
    std::optional<std::size_t> pick;
    for (std::size_t i = 0; i < counterparts.size(); ++i) {
      if (!is_category(counterparts[i]->account_kind)) continue;
      if (!pick || abs64(splits[i]) >= abs64(splits[*pick])) pick = i;
    }
    const std::size_t at = pick.value_or(splits.size() - 1);
    splits[at] = static_cast<std::int64_t>(std::clamp<__int128>(splits[at] + d, -kLimit, kLimit));
  }
  return splits;
}

}  // namespace

std::string format_qif_date(const Date& date, std::string_view date_format) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  char buffer[128];
  const std::string format(date_format);
  const std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
  return std::string(buffer, n);
}

std::string_view qif_type_of(AccountKind kind) {
  switch (kind) {
    case AccountKind::Checking:
    case AccountKind::Savings: return "Bank";
    case AccountKind::Credit: return "CCard";
    case AccountKind::Cash: return "Cash";
    case AccountKind::Brokerage:
    case AccountKind::Retirement: return "Invst";
    case AccountKind::Liability:
    case AccountKind::Loan: return "Oth L";
    case AccountKind::Asset:
    case AccountKind::Income:
    case AccountKind::Expense:
    case AccountKind::Equity: break;
  }
  return "Oth A";
}

std::string cached_category_path(PathCache& cache, db::LedgerDb& db, const std::string& account_id) {
  if (auto found = cache.find(account_id); found != cache.end()) return found->second;
  auto path = ledger::account_path(db, account_id);
  std::string text = path ? std::move(*path) : std::string();  // an unreadable path is written empty
  cache.emplace(account_id, text);
  return text;
}

Result<std::string> counterpart_text(db::LedgerDb& db, PathCache& cache, const PostingDetail& counterpart,
                                     const LedgerAccount& exported, const std::optional<std::string>& class_) {
  std::string text;
  if (is_category(counterpart.account_kind)) {
    if (auto found = cache.find(counterpart.account_id); found != cache.end()) {
      text = found->second;
    } else {
      ASSIGN_OR_RETURN(text, ledger::account_path(db, counterpart.account_id));
      cache.emplace(counterpart.account_id, text);
    }
  } else if (counterpart.account_kind == AccountKind::Equity) {
    text = "[" + exported.name + "]";
  } else {
    text = "[" + counterpart.account_name + "]";
  }
  if (class_ && !class_->empty()) text += "/" + *class_;
  return text;
}

void write_account_header(std::string& out, const LedgerAccount& account) {
  out += "!Account\n";
  line(out, "N", account.name);
  line(out, "T", qif_type_of(account.kind));
  if (account.description) line(out, "D", *account.description);
  out += "^\n";
}

// The columns of a transaction read whole in one statement: a posting's detail (columns 0-16, as
// ledger::read_posting_detail_row reads them), then the group's key, the transaction's id, date,
// number, payee and memo. Rows of one group come together, in posting order.
constexpr const char* kWholeTransactionColumns =
    "SELECT po.id, a.id, a.name, a.kind, po.amount, po.memo, po.status, po.class, po.security_id, s.name, "
    "po.quantity_e8, po.price_e6, po.home_amount, a.currency, po.seq, po.entered_amount, po.entered_currency, ";
constexpr const char* kWholeTransactionJoins =
    "LEFT JOIN payees py ON py.id = t.payee_id JOIN postings po ON po.transaction_id = t.id "
    "JOIN accounts a ON a.id = po.account_id LEFT JOIN securities s ON s.id = po.security_id ";

// Runs `st` (kWholeTransactionColumns, bound) and hands `each` each group's key with its
// transaction. Db, or what `each` fails with.
template <typename F>
Result<void> for_each_whole_transaction(db::Statement& st, F&& each) {
  std::string key;
  ledger::TransactionDetail txn;
  bool any = false;
  while (true) {
    ASSIGN_OR_RETURN(bool row, st.step());
    std::string next_key;
    if (row) {
      ASSIGN_OR_RETURN(next_key, st.text(17));
    }
    if (any && (!row || next_key != key)) {
      TRY(each(key, txn));
      txn.postings.clear();
      any = false;
    }
    if (!row) return Ok();
    if (!any) {
      key = std::move(next_key);
      ASSIGN_OR_RETURN(txn.id, st.text(18));
      ASSIGN_OR_RETURN(const std::string date, st.text(19));
      ASSIGN_OR_RETURN(txn.date, ledger::parse_date(date));
      ASSIGN_OR_RETURN(txn.num, st.opt_text(20));
      ASSIGN_OR_RETURN(txn.payee, st.opt_text(21));
      ASSIGN_OR_RETURN(txn.memo, st.opt_text(22));
      any = true;
    }
    ASSIGN_OR_RETURN(PostingDetail posting, ledger::read_posting_detail_row(st));
    txn.postings.push_back(std::move(posting));
  }
}

// Every posting of the account with its whole transaction, in register order (date, entry,
// line): one read for the register rather than two for each of its entries.
template <typename F>
Result<void> for_each_own_posting(db::LedgerDb& db, const std::string& account_id, F&& each) {
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached(std::string(kWholeTransactionColumns) +
                             "own.id, t.id, t.date, t.num, py.name, t.memo FROM postings own "
                             "JOIN transactions t ON t.id = own.transaction_id " +
                             kWholeTransactionJoins +
                             "WHERE own.account_id = ?1 ORDER BY own.date, t.rowid, own.seq, own.id, po.seq"));
  st.bind_all(account_id);
  return for_each_whole_transaction(st, std::forward<F>(each));
}

namespace internal {

// Every transaction with a posting in the account, whole, by id. Db.
Result<std::unordered_map<std::string, ledger::TransactionDetail>> account_transactions(db::LedgerDb& db,
                                                                                      const std::string& account_id) {
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached(std::string(kWholeTransactionColumns) +
                             "t.id, t.id, t.date, t.num, py.name, t.memo FROM transactions t " +
                             kWholeTransactionJoins +
                             "WHERE t.id IN (SELECT transaction_id FROM postings WHERE account_id = ?1) "
                             "ORDER BY t.id, po.seq"));
  st.bind_all(account_id);
  std::unordered_map<std::string, ledger::TransactionDetail> out;
  TRY(for_each_whole_transaction(st, [&](const std::string& id, const ledger::TransactionDetail& txn) -> Result<void> {
    out.emplace(id, txn);
    return Ok();
  }));
  return out;
}

}  // namespace internal


namespace {

// What the records of bank-like registers share while they are written: the category paths met so
// far and the home currency, read at the first split that needs it.
struct BankWriter {
  db::LedgerDb& db;
  std::string_view date_format;
  PathCache cache;
  std::optional<std::string> home;
};

// The record of the posting `own_id` of `txn`, in the register of `account`. NotFound when the
// transaction holds no such posting; errors of counterpart_text and ledger::home_currency.
Result<void> write_bank_record(BankWriter& w, std::string& out, const LedgerAccount& account, std::uint32_t decimals,
                               const std::string& own_id, const ledger::TransactionDetail& txn) {
  const PostingDetail* self = nullptr;
  std::vector<const PostingDetail*> others;
  for (const PostingDetail& p : txn.postings) {
    if (p.id == own_id) {
      self = &p;
    } else if (!is_exchange(p)) {
      others.push_back(&p);
    }
  }
  if (!self) return CoreError::not_found("posting " + own_id);

  const PostingDetail* anchor = nullptr;
  for (const PostingDetail& p : txn.postings) {
    if (p.quantity_e8 && is_balance_sheet(p.account_kind)) {
      anchor = &p;
      break;
    }
  }
  if (!anchor && !txn.postings.empty()) anchor = &txn.postings.front();
  // A transfer, or a move of shares, is named by one made-up counterpart; anything else by the
  // other postings themselves.
  std::optional<PostingDetail> single;
  if (anchor && anchor->account_id != account.id && is_balance_sheet(anchor->account_kind)) {
    single = made_up_counterpart(*anchor, self->amount);
  } else if (auto shares = std::find_if(others.begin(), others.end(),
                                        [](const PostingDetail* p) { return p->quantity_e8.has_value(); });
             shares != others.end()) {
    single = made_up_counterpart(**shares, self->amount);
  }
  const std::size_t count = single ? 1 : others.size();

  line(out, "D", format_qif_date(txn.date, w.date_format));
  line(out, "T", amount_text(self->amount, decimals));
  status_line(out, self->status);
  if (txn.num) line(out, "N", *txn.num);
  if (txn.payee) line(out, "P", *txn.payee);
  if (txn.memo) {
    line(out, "M", *txn.memo);
  } else if (self->memo) {
    line(out, "M", *self->memo);
  }
  if (count == 1) {
    ASSIGN_OR_RETURN(std::string text,
                     counterpart_text(w.db, w.cache, single ? *single : *others.front(), account, self->class_));
    line(out, "L", text);
  } else if (count > 1) {
    ASSIGN_OR_RETURN(std::string first, counterpart_text(w.db, w.cache, *others.front(), account, self->class_));
    line(out, "L", first);
    if (!w.home) {
      ASSIGN_OR_RETURN(w.home, ledger::home_currency(w.db));
    }
    const std::vector<std::int64_t> splits = split_amounts(*w.home, account, *self, others);
    for (std::size_t i = 0; i < others.size(); ++i) {
      ASSIGN_OR_RETURN(std::string text, counterpart_text(w.db, w.cache, *others[i], account, others[i]->class_));
      line(out, "S", text);
      if (others[i]->memo) line(out, "E", *others[i]->memo);
      line(out, "$", amount_text(splits[i], decimals));
    }
  }
  out += "^\n";
  return Ok();
}

// What a whole-ledger read takes from memory instead of joining for each posting: the accounts,
// the securities' names and the payees' names, each read once.
struct LedgerNames {
  std::unordered_map<std::string, const LedgerAccount*> accounts;
  std::unordered_map<std::string, std::string> securities;
  std::unordered_map<std::string, std::string> payees;
};

Result<LedgerNames> read_ledger_names(db::LedgerDb& db, const std::vector<LedgerAccount>& accounts,
                                      const std::vector<invest::Security>& securities) {
  LedgerNames names;
  for (const LedgerAccount& a : accounts) names.accounts.emplace(a.id, &a);
  for (const invest::Security& s : securities) names.securities.emplace(s.id, s.name);
  using Payee = std::pair<std::string, std::string>;
  ASSIGN_OR_RETURN(std::vector<Payee> payees,
                   db.query_all("SELECT id, name FROM payees", [](const db::Statement& st) -> Result<Payee> {
                     ASSIGN_OR_RETURN(std::string id, st.text(0));
                     ASSIGN_OR_RETURN(std::string name, st.text(1));
                     return Payee{std::move(id), std::move(name)};
                   }));
  for (Payee& payee : payees) names.payees.emplace(std::move(payee.first), std::move(payee.second));
  return names;
}

// Reads one posting row of for_each_ledger_transaction's query into `txn`, unless its account is
// not in `names` (left out, as a join with the accounts would leave it). Db.
Result<void> read_ledger_posting(const db::Statement& st, const LedgerNames& names, ledger::TransactionDetail& txn) {
  ASSIGN_OR_RETURN(std::string account_id, st.text(1));
  const auto account = names.accounts.find(account_id);
  if (account == names.accounts.end()) return Ok();
  PostingDetail p;
  ASSIGN_OR_RETURN(p.id, st.text(0));
  p.account_id = std::move(account_id);
  p.account_name = account->second->name;
  p.account_kind = account->second->kind;
  p.currency = account->second->currency;
  ASSIGN_OR_RETURN(p.amount, st.integer(2));
  ASSIGN_OR_RETURN(p.memo, st.opt_text(3));
  ASSIGN_OR_RETURN(const std::string status, st.text(4));
  p.status = ledger::status_from_text(status);
  ASSIGN_OR_RETURN(p.class_, st.opt_text(5));
  ASSIGN_OR_RETURN(p.security_id, st.opt_text(6));
  if (p.security_id) {
    if (auto security = names.securities.find(*p.security_id); security != names.securities.end()) {
      p.security_name = security->second;
    }
  }
  ASSIGN_OR_RETURN(p.quantity_e8, st.opt_integer(7));
  ASSIGN_OR_RETURN(p.price_e6, st.opt_integer(8));
  ASSIGN_OR_RETURN(p.home_amount, st.opt_integer(9));
  ASSIGN_OR_RETURN(p.seq, st.integer(10));
  ASSIGN_OR_RETURN(p.entered_amount, st.opt_integer(11));
  ASSIGN_OR_RETURN(p.entered_currency, st.opt_text(12));
  txn.postings.push_back(std::move(p));
  return Ok();
}

// Hands `each` every transaction of the ledger that has postings, whole, its postings in seq
// order, with the transaction's rowid, in no set order. The transactions and the postings are each
// read once in storage order and joined here: reading them in the order of the transaction id
// sought every row through an index, which cost several times as much, and so did joining the
// accounts, securities and payees to each posting. A transaction is handed on as soon as its last
// posting is read (each transaction's count of postings comes first, from the transaction index
// alone), so only the postings of transactions whose lines lie apart in storage wait; the
// transactions' own fields are held from start to end. REQUIRES: one state of the ledger for the
// whole read (a read savepoint). Db, or what `each` fails with.
template <typename F>
Result<void> for_each_ledger_transaction(db::LedgerDb& db, const LedgerNames& names, F&& each) {
  assert(sqlite3_get_autocommit(db.raw()) == 0);
  struct Entry {
    ledger::TransactionDetail txn;  // its postings gather here until the last one is read
    std::int64_t rowid = 0;         // the transaction's rowid
    std::int64_t postings = 0;      // its postings in the ledger
    std::int64_t read = 0;          // of them read so far
  };
  ASSIGN_OR_RETURN(std::int64_t count, db.query_one("SELECT COUNT(*) FROM transactions", db::read_int0));
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  ASSIGN_OR_RETURN(db::Statement st,
                   db.cached("SELECT id, date, num, payee_id, memo, rowid, action FROM transactions ORDER BY rowid"));
  while (true) {
    ASSIGN_OR_RETURN(bool row, st.step());
    if (!row) break;
    Entry& e = entries.emplace_back();
    ASSIGN_OR_RETURN(e.txn.id, st.text(0));
    ASSIGN_OR_RETURN(const std::string date, st.text(1));
    ASSIGN_OR_RETURN(e.txn.date, ledger::parse_date(date));
    ASSIGN_OR_RETURN(e.txn.num, st.opt_text(2));
    ASSIGN_OR_RETURN(const std::optional<std::string> payee_id, st.opt_text(3));
    if (payee_id) {
      if (auto payee = names.payees.find(*payee_id); payee != names.payees.end()) e.txn.payee = payee->second;
    }
    ASSIGN_OR_RETURN(e.txn.memo, st.opt_text(4));
    ASSIGN_OR_RETURN(e.rowid, st.integer(5));
    ASSIGN_OR_RETURN(e.txn.action, st.opt_text(6));
  }
  // The keys view the entries' ids, which stay in place: `entries` does not grow from here on.
  std::unordered_map<std::string_view, std::size_t> by_id;
  by_id.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) by_id.emplace(entries[i].txn.id, i);

  ASSIGN_OR_RETURN(db::Statement counts,
                   db.cached("SELECT transaction_id, COUNT(*) FROM postings GROUP BY transaction_id"));
  while (true) {
    ASSIGN_OR_RETURN(bool row, counts.step());
    if (!row) break;
    ASSIGN_OR_RETURN(const std::string id, counts.text(0));
    if (auto found = by_id.find(id); found != by_id.end()) {
      ASSIGN_OR_RETURN(entries[found->second].postings, counts.integer(1));
    }
  }

  auto hand_on = [&](Entry& e) -> Result<void> {
    std::vector<PostingDetail>& postings = e.txn.postings;
    if (postings.empty()) return Ok();
    std::stable_sort(postings.begin(), postings.end(),
                     [](const PostingDetail& a, const PostingDetail& b) { return a.seq < b.seq; });
    TRY(each(static_cast<const ledger::TransactionDetail&>(e.txn), e.rowid));
    std::vector<PostingDetail>().swap(postings);
    return Ok();
  };
  ASSIGN_OR_RETURN(db::Statement postings,
                   db.cached("SELECT id, account_id, amount, memo, status, class, security_id, quantity_e8, "
                             "price_e6, home_amount, seq, entered_amount, entered_currency, transaction_id "
                             "FROM postings ORDER BY rowid"));
  // A transaction's postings mostly lie together, and after those of the transaction stored
  // before it: the entry of the posting before, or the next one, mostly serves without a look-up.
  std::optional<std::string> last_id;  // the transaction of the posting before
  Entry* last = nullptr;               // its entry; null for a posting of no stored transaction
  while (true) {
    ASSIGN_OR_RETURN(bool row, postings.step());
    if (!row) break;
    ASSIGN_OR_RETURN(std::string transaction_id, postings.text(13));
    if (transaction_id != last_id) {
      Entry* next = last && last + 1 != entries.data() + entries.size() ? last + 1 : nullptr;
      if (next && next->txn.id == transaction_id) {
        last = next;
      } else {
        const auto found = by_id.find(transaction_id);
        last = found == by_id.end() ? nullptr : &entries[found->second];
      }
      last_id = std::move(transaction_id);
    }
    if (!last) continue;  // a posting of no stored transaction
    TRY(read_ledger_posting(postings, names, last->txn));
    if (++last->read == last->postings) TRY(hand_on(*last));
  }
  // Every count matches in one state of the ledger; what else remains is handed on as read.
  for (Entry& e : entries) {
    if (e.read != e.postings) TRY(hand_on(e));
  }
  return Ok();
}

// The transactions of one investment account, each copied whole once, with its rowid.
struct HeldTransactions {
  std::vector<ledger::TransactionDetail> transactions;
  std::vector<std::int64_t> created_at;  // the rowid of each of them

  // The same transactions as the investment register takes them; valid while this is unchanged.
  std::vector<invest::HeldTransaction> held() const {
    std::vector<invest::HeldTransaction> out;
    out.reserve(transactions.size());
    for (std::size_t i = 0; i < transactions.size(); ++i) out.push_back({&transactions[i], created_at[i]});
    return out;
  }
};

// Every register of the ledger from one read of it, for export_all: the text of each bank-like
// account's register to its slot of `bank_texts`, and the transactions of each investment account
// to its slot of `invest_transactions` (both indexed as `accounts`), in the order of the read.
// Reading each register on its own sought every entry and each of its postings again through the
// indexes, and an entry between two registers was read twice. The records come in the order of
// the read and are put in register order (date, entry, line) afterwards; a posting's date is its
// transaction's (every write gives them the same). REQUIRES: as for_each_ledger_transaction. Errors of write_bank_record and ledger::currency_minor_units; Db.
Result<void> read_all_registers(db::LedgerDb& db, const std::vector<LedgerAccount>& accounts, const LedgerNames& names,
                                std::string_view date_format, std::vector<std::string>& bank_texts,
                                std::vector<HeldTransactions>& invest_transactions) {
  bank_texts.assign(accounts.size(), std::string());
  invest_transactions.assign(accounts.size(), HeldTransactions());
  // Where one record lies in its register's text, and where it goes in the register.
  struct Record {
    Date date;               // the entry's date
    std::int64_t rowid;      // the entry's rowid
    std::int64_t seq;        // the posting's line
    std::string posting_id;  // the posting
    std::size_t begin;       // offset of its text
    std::size_t size;        // length of its text
  };
  struct Register {
    std::size_t index;       // into `accounts` and the outputs
    bool invest;             // an investment register
    std::uint32_t decimals;  // of the account's currency
    std::string text;        // the records as written
    std::vector<Record> records;
  };
  std::vector<Register> registers;
  std::unordered_map<std::string, std::size_t> by_account;
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const LedgerAccount& a = accounts[i];
    if (!is_balance_sheet(a.kind)) continue;
    const bool invest = qif_type_of(a.kind) == "Invst";
    std::uint32_t decimals = 0;
    if (!invest) {
      ASSIGN_OR_RETURN(decimals, ledger::currency_minor_units(db, a.currency));
    }
    by_account.emplace(a.id, registers.size());
    registers.push_back(Register{i, invest, decimals, {}, {}});
  }
  if (registers.empty()) return Ok();
  BankWriter w{db, date_format, {}, std::nullopt};
  TRY(for_each_ledger_transaction(
      db, names, [&](const ledger::TransactionDetail& txn, std::int64_t rowid) -> Result<void> {
        for (const PostingDetail& p : txn.postings) {
          const auto found = by_account.find(p.account_id);
          if (found == by_account.end()) continue;
          Register& r = registers[found->second];
          if (r.invest) {
            HeldTransactions& held = invest_transactions[r.index];
            // A transaction with several postings in the account is one row of its register.
            if (held.transactions.empty() || held.transactions.back().id != txn.id) {
              held.transactions.push_back(txn);
              held.created_at.push_back(rowid);
            }
            continue;
          }
          const std::size_t begin = r.text.size();
          TRY(write_bank_record(w, r.text, accounts[r.index], r.decimals, p.id, txn));
          r.records.push_back(Record{txn.date, rowid, p.seq, p.id, begin, r.text.size() - begin});
        }
        return Ok();
      }));
  for (Register& r : registers) {
    if (r.invest) continue;
    std::sort(r.records.begin(), r.records.end(), [](const Record& a, const Record& b) {
      if (a.date != b.date) return a.date < b.date;
      if (a.rowid != b.rowid) return a.rowid < b.rowid;
      if (a.seq != b.seq) return a.seq < b.seq;
      return a.posting_id < b.posting_id;
    });
    std::string& out = bank_texts[r.index];
    out.reserve(r.text.size());
    for (const Record& record : r.records) out.append(r.text, record.begin, record.size);
    std::string().swap(r.text);
  }
  return Ok();
}

}  // namespace

Result<void> write_bank_register(db::LedgerDb& db, std::string& out, const LedgerAccount& account,
                                 std::uint32_t decimals, std::string_view date_format) {
  BankWriter w{db, date_format, {}, std::nullopt};
  return for_each_own_posting(db, account.id, [&](const std::string& own_id,
                                                  const ledger::TransactionDetail& txn) -> Result<void> {
    return write_bank_record(w, out, account, decimals, own_id, txn);
  });
}

namespace {

void write_register_header(std::string& out, const LedgerAccount& account) {
  write_account_header(out, account);
  out += "!Type:";
  out += qif_type_of(account.kind);
  out += '\n';
}

Result<void> write_register(db::LedgerDb& db, std::string& out, const LedgerAccount& account,
                            std::string_view date_format) {
  ASSIGN_OR_RETURN(std::uint32_t decimals, ledger::currency_minor_units(db, account.currency));
  write_register_header(out, account);
  if (qif_type_of(account.kind) == "Invst") return write_invest_register(db, out, account, decimals, date_format);
  return write_bank_register(db, out, account, decimals, date_format);
}

// export_all inside its read savepoint.
Result<std::string> write_whole_ledger(db::LedgerDb& db, std::string_view date_format) {
  ASSIGN_OR_RETURN(std::vector<LedgerAccount> accounts, ledger::list_accounts(db));
  std::string out = "!Type:Cat\n";
  for (const LedgerAccount& a : accounts) {
    if (!is_category(a.kind)) continue;
    ASSIGN_OR_RETURN(std::string path, ledger::account_path(db, a.id));
    line(out, "N", path);
    if (a.description) line(out, "D", *a.description);
    out += a.kind == AccountKind::Income ? "I\n" : "E\n";
    out += "^\n";
  }
  out += "!Option:AutoSwitch\n!Account\n";
  for (const LedgerAccount& a : accounts) {
    if (!is_balance_sheet(a.kind)) continue;
    line(out, "N", a.name);
    line(out, "T", qif_type_of(a.kind));
    if (a.description) line(out, "D", *a.description);
    out += "^\n";
  }
  out += "!Clear:AutoSwitch\n";
  ASSIGN_OR_RETURN(std::vector<invest::Security> securities, invest::list_securities(db));
  for (const invest::Security& s : securities) {
    out += "!Type:Security\n";
    line(out, "N", s.name);
    if (s.symbol) line(out, "S", *s.symbol);
    if (s.kind) line(out, "T", *s.kind);
    out += "^\n";
  }
  ASSIGN_OR_RETURN(const LedgerNames names, read_ledger_names(db, accounts, securities));
  std::vector<std::string> bank_texts;
  std::vector<HeldTransactions> invest_transactions;
  TRY(read_all_registers(db, accounts, names, date_format, bank_texts, invest_transactions));
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const LedgerAccount& a = accounts[i];
    if (!is_balance_sheet(a.kind)) continue;
    if (qif_type_of(a.kind) == "Invst") {
      ASSIGN_OR_RETURN(std::uint32_t decimals, ledger::currency_minor_units(db, a.currency));
      write_register_header(out, a);
      ASSIGN_OR_RETURN(const std::vector<invest::RegisterLine> rows,
                       invest::register_lines_of(db, a.id, invest_transactions[i].held()));
      TRY(write_invest_records(db, out, a, decimals, date_format, rows));
      invest_transactions[i] = HeldTransactions();  // let go of each register's transactions once written
    } else {
      write_register_header(out, a);
      out += bank_texts[i];
      std::string().swap(bank_texts[i]);  // let go of each register's text once it is in place
    }
  }
  return out;
}

}  // namespace

Result<std::string> export_all(db::LedgerDb& db, std::string_view date_format) {
  // The registers are read by several statements one after another (for_each_ledger_transaction
  // joins three of them), so they must all see one state of the ledger.
  return db::with_read_savepoint(db, "qif_export", [&] { return write_whole_ledger(db, date_format); });
}

Result<std::string> export_account(db::LedgerDb& db, std::string_view account_id, std::string_view date_format) {
  ASSIGN_OR_RETURN(LedgerAccount account, ledger::get_account(db, account_id));
  std::string out;
  TRY(write_register(db, out, account, date_format));
  return out;
}

}  // namespace tessary::qif
