// Assembling the phone pack; see mobile/pack.h.
//
// The build is a fixed sequence of named steps (build_phone_pack below), each filling sections of
// the pack from what the ledger's own modules give. The order matters in two places: the
// category map is made before the accounts are walked (transactions show categories by path),
// and the payee hints come last, from the finished transactions. Every step reads one state of
// the ledger: the whole build runs inside one read savepoint, so a window writing on another
// connection meanwhile cannot give the phone half of an edit.
#include "core/mobile/pack.h"

#include <chrono>
#include <map>
#include <set>
#include <unordered_set>

#include "core/base/ordering.h"
#include "core/connect/bank.h"
#include "core/icons/badges.h"
#include "core/icons/store.h"
#include "core/invest/holdings.h"
#include "core/invest/register.h"
#include "core/ledger/accounts.h"
#include "core/ledger/balances.h"
#include "core/ledger/symbols.h"
#include "core/ledger/types.h"
#include "core/mobile/verdict.h"
#include "core/schedule/records.h"

namespace tessary::mobile {
namespace {

constexpr std::string_view kPhoneSource = "phone";
constexpr std::string_view kDefaultMime = "image/png";

// The recent rows of one ordinary account: every posting on or after the cut-off (?2) and in any
// case its 30 latest, newest first, at most ?3. The last column names the other side: "~split"
// for two or more other postings, a category's id (made a path by the caller), or "[name]" of
// the one other account.
constexpr const char* kRecentRowsSql =
    "SELECT t.id, po.date, py.name, COALESCE(po.memo, t.memo), po.amount, po.status,\n"
    "  (SELECT CASE WHEN COUNT(*) > 1 THEN '~split'\n"
    "          WHEN MIN(oa.kind) IN ('income', 'expense') THEN MIN(oa.id)\n"
    "          ELSE '[' || MIN(oa.name) || ']' END\n"
    "   FROM postings o JOIN accounts oa ON oa.id = o.account_id\n"
    "   WHERE o.transaction_id = t.id AND o.id <> po.id)\n"
    "FROM postings po\n"
    "JOIN transactions t ON t.id = po.transaction_id\n"
    "LEFT JOIN payees py ON py.id = t.payee_id\n"
    "WHERE po.account_id = ?1 AND (po.date >= ?2 OR po.rowid IN (\n"
    "  SELECT rowid FROM postings WHERE account_id = ?1 ORDER BY date DESC, rowid DESC LIMIT 30))\n"
    "ORDER BY po.date DESC, t.rowid DESC, po.seq LIMIT ?3";

Date add_days(Date day, int days) { return Date{std::chrono::sys_days(day) + std::chrono::days(days)}; }

bool is_investment(ledger::AccountKind kind) {
  return kind == ledger::AccountKind::Brokerage || kind == ledger::AccountKind::Retirement;
}

// What the builder prepares before it walks the accounts.
struct AccountLookups {
  std::unordered_map<std::string, icons::AccountBadge> badges;
  std::unordered_map<std::string, connect::BankBalance> links;   // latest bank balance row
  std::unordered_map<std::string, std::string> last_bank_dates;  // MAX(bank_as_of) of enabled links
};

Result<AccountLookups> account_lookups(db::LedgerDb& db) {
  AccountLookups out;
  ASSIGN_OR_RETURN(std::vector<icons::AccountBadge> badges, icons::account_badges(db));
  for (icons::AccountBadge& b : badges) out.badges.insert_or_assign(b.account_id, std::move(b));
  ASSIGN_OR_RETURN(std::vector<connect::BankBalance> links, connect::latest_bank_balances(db));
  for (connect::BankBalance& b : links) out.links.insert_or_assign(b.account_id, std::move(b));
  // An enabled link with a stamp but no figure still tells the phone when the bank last spoke.
  ASSIGN_OR_RETURN(auto dates, db.query_all("SELECT account_id, MAX(bank_as_of) FROM link_accounts "
                                            "WHERE account_id IS NOT NULL AND enabled = 1 AND bank_as_of IS NOT NULL "
                                            "GROUP BY account_id",
                                            [](const db::Statement& r) -> Result<std::pair<std::string, std::string>> {
                                              ASSIGN_OR_RETURN(std::string id, r.text(0));
                                              ASSIGN_OR_RETURN(std::string stamp, r.text(1));
                                              return std::pair(std::move(id), std::move(stamp));
                                            }));
  for (auto& [id, stamp] : dates) out.last_bank_dates.insert_or_assign(std::move(id), std::move(stamp));
  return out;
}

// The other side of an investment register row, as the phone shows it.
std::optional<std::string> investment_other(const invest::InvestRegisterRow& row) {
  if (row.other.tag == ledger::SplitKind::Tag::Category) return row.other.name;
  if (!row.security) return row.action;
  return row.action + " \u00b7 " + row.symbol.value_or(*row.security);
}

// The recent rows of an investment account: its register's first page, newest first, cut at the
// first old row once 30 rows are in.
Result<void> investment_rows(db::LedgerDb& db, const ledger::LedgerAccount& account, const std::string& cutoff,
                             std::vector<PackTransaction>& out) {
  ASSIGN_OR_RETURN(invest::InvestRegisterPage page,
                   invest::register_page(db, account.id, "date", true, kRowsAtMost, 0, invest::InvestFilter{}));
  std::int64_t taken = 0;
  for (const invest::InvestRegisterRow& row : page.rows) {
    std::string date = ledger::format_date(row.date);
    if (date < cutoff && taken >= kRowsAtLeast) break;
    PackTransaction t;
    t.id = row.transaction_id;
    t.account_id = account.id;
    t.date = std::move(date);
    t.payee = row.payee ? row.payee : row.security;
    t.memo = row.memo;
    t.amount = row.cash;
    t.status = std::string(ledger::status_text(row.status));
    t.other = investment_other(row);
    out.push_back(std::move(t));
    ++taken;
  }
  return Ok();
}

// The recent rows of an ordinary account through the statement prepared once for the build.
Result<void> ordinary_rows(db::Statement& recent, const ledger::LedgerAccount& account, const std::string& cutoff,
                           const CategoryLookup& categories, std::vector<PackTransaction>& out) {
  recent.reset();
  recent.bind_all(account.id, cutoff, kRowsAtMost);
  while (true) {
    ASSIGN_OR_RETURN(bool row, recent.step());
    if (!row) break;
    PackTransaction t;
    ASSIGN_OR_RETURN(t.id, recent.text(0));
    t.account_id = account.id;
    ASSIGN_OR_RETURN(t.date, recent.text(1));
    ASSIGN_OR_RETURN(t.payee, recent.opt_text(2));
    ASSIGN_OR_RETURN(t.memo, recent.opt_text(3));
    ASSIGN_OR_RETURN(t.amount, recent.integer(4));
    ASSIGN_OR_RETURN(t.status, recent.text(5));
    ASSIGN_OR_RETURN(t.other, recent.opt_text(6));
    if (t.other) {
      if (auto path = categories.find(*t.other); path != categories.end()) t.other = path->second;
    }
    out.push_back(std::move(t));
  }
  recent.reset();
  return Ok();
}

// One balance-sheet account of the pack, and its recent rows when it is open and shown.
Result<PackAccount> pack_account(db::LedgerDb& db, const ledger::AccountBalance& row, const AccountLookups& lookups,
                                 db::Statement& recent, const std::string& cutoff, const CategoryLookup& categories,
                                 std::vector<PackTransaction>& transactions) {
  const ledger::LedgerAccount& a = row.account;
  PackAccount out;
  ASSIGN_OR_RETURN(out.minor_units, ledger::currency_minor_units(db, a.currency));
  auto symbol = ledger::prepare_currency_symbol(db, a.currency);
  out.symbol = symbol ? *symbol : a.currency;  // a failed look-up shows the code, as the page does
  const bool shown = !a.closed && !a.hidden;
  if (shown) {
    if (is_investment(a.kind)) {
      TRY(investment_rows(db, a, cutoff, transactions));
    } else {
      TRY(ordinary_rows(recent, a, cutoff, categories, transactions));
    }
  }
  auto link = lookups.links.find(a.id);
  std::optional<connect::BankBalance> link_row;
  if (link != lookups.links.end()) link_row = link->second;
  ASSIGN_OR_RETURN(std::optional<BankVerdict> verdict, account_bank_verdict(db, row, row.balance, link_row));
  if (verdict) {
    out.bank_verdict =
        PackAccountBankVerdict{verdict->measure, verdict->bank, verdict->ours, verdict->gap, verdict->agrees};
  }
  if (!a.closed) {
    if (auto group = ledger::account_group(a.separate, a.kind)) out.group = std::string(*group);
  }
  if (is_investment(a.kind)) {
    ASSIGN_OR_RETURN(std::int64_t cash, invest::cash_balance(db, a.id));
    out.cash_balance = cash;
  }
  out.id = a.id;
  out.name = a.name;
  out.kind = std::string(ledger::account_kind_name(a.kind));
  out.currency = a.currency;
  out.balance = row.balance;
  out.cleared_balance = row.cleared_balance;
  out.home_balance = row.home_balance;
  out.closed = a.closed;
  out.hidden = a.hidden;
  if (shown) {
    if (auto badge = lookups.badges.find(a.id); badge != lookups.badges.end()) {
      out.badge_color = badge->second.color;
      if (badge->second.logo_png_b64) {
        out.badge_logo =
            PackAccountBadgeLogo{badge->second.mime.value_or(std::string(kDefaultMime)), *badge->second.logo_png_b64};
      }
    }
  }
  out.reconciled_through = row.reconciled_through;
  if (auto date = lookups.last_bank_dates.find(a.id); date != lookups.last_bank_dates.end()) {
    out.bank_as_of = date->second;
  }
  if (link_row) out.bank_balance = link_row->current;
  return out;
}

Result<std::vector<std::string>> texts_of(db::LedgerDb& db, const std::string& sql, std::string_view bound,
                                          std::optional<std::string> second = std::nullopt) {
  if (second) return db.query_all(sql, db::read_text0, bound, *second);
  return db.query_all(sql, db::read_text0, bound);
}

Result<std::vector<PackBill>> bills_section(db::LedgerDb& db, Date today) {
  ASSIGN_OR_RETURN(schedule::ScheduleList list, schedule::list_schedules(db));
  const auto horizon = std::chrono::sys_days(add_days(today, kBillHorizonDays));
  std::vector<PackBill> out;
  for (const schedule::ScheduleView& s : list.schedules) {
    if (std::chrono::sys_days(s.next_date) > horizon) continue;
    PackBill b;
    b.name = s.name;
    b.account_id = s.account_id;
    b.account_name = s.account_name;
    b.next_date = ledger::format_date(s.next_date);
    b.amount = s.amount;
    b.payee = s.payee;
    if (auto from = remind_from(s.next_date, s.lead_days)) b.remind_from = ledger::format_date(*from);
    out.push_back(std::move(b));
  }
  return out;
}

std::string payee_key(std::string_view payee) { return ordering::lowercase_key(ledger::trim_text(payee)); }

Result<std::vector<PackPayeeIcon>> payee_icons_section(db::LedgerDb& db,
                                                       const std::vector<PackTransaction>& transactions) {
  std::unordered_set<std::string> recent;
  for (const PackTransaction& t : transactions) {
    if (t.payee) recent.insert(payee_key(*t.payee));
  }
  std::vector<PackPayeeIcon> out;
  if (recent.empty()) return out;
  ASSIGN_OR_RETURN(std::vector<icons::PayeeIcon> icons, icons::payee_icons(db));
  for (const icons::PayeeIcon& icon : icons) {
    if (!icon.logo_b64 || !recent.contains(payee_key(icon.payee))) continue;
    out.push_back(PackPayeeIcon{icon.payee, icon.mime.value_or(std::string(kDefaultMime)), *icon.logo_b64});
  }
  return out;
}

std::vector<PackGroupTotal> group_totals_of(const std::vector<PackAccount>& accounts) {
  std::vector<PackGroupTotal> out;
  for (std::string_view label : kGroupLabels) {
    PackGroupTotal total{std::string(label), 0, 0};
    for (const PackAccount& a : accounts) {
      if (a.group != std::optional<std::string>(label)) continue;
      total.total += a.home_balance;
      ++total.accounts;
    }
    if (total.accounts > 0) out.push_back(std::move(total));
  }
  return out;
}

// The sections in the order the pack's steps name them.
Result<PhonePack> build_steps(db::LedgerDb& db, std::string_view computer, Date today) {
  PhonePack pack;
  // 1-2: the home currency and its symbol (its code when it has none or no row).
  ASSIGN_OR_RETURN(pack.home_currency, ledger::home_currency(db));
  auto symbol =
      db.query_one("SELECT COALESCE(symbol, code) FROM currencies WHERE code = ?1", db::read_text0, pack.home_currency);
  pack.home_symbol = symbol ? *symbol : pack.home_currency;
  // 3: the recent cut-off and the recent-rows statement, prepared once for every account.
  const std::string cutoff = ledger::format_date(add_days(today, -kRecentDays));
  ASSIGN_OR_RETURN(db::Statement recent, db.prepare(kRecentRowsSql));
  // 4: the categories and the map from id to path.
  ASSIGN_OR_RETURN(pack.categories, category_paths(db));
  CategoryLookup category_map;
  for (const PackCategory& c : pack.categories) category_map.emplace(c.id, c.path);
  // 5-6: the lookups, then the accounts with their recent rows.
  ASSIGN_OR_RETURN(AccountLookups lookups, account_lookups(db));
  ASSIGN_OR_RETURN(std::vector<ledger::AccountBalance> balances, ledger::account_balances_as_of(db, today));
  for (const ledger::AccountBalance& row : balances) {
    if (ledger::is_category(row.account.kind) || row.account.kind == ledger::AccountKind::Equity) continue;
    ASSIGN_OR_RETURN(PackAccount account,
                     pack_account(db, row, lookups, recent, cutoff, category_map, pack.transactions));
    pack.accounts.push_back(std::move(account));
  }
  // 7-10: payees, bills, the phone's entries, payee icons.
  ASSIGN_OR_RETURN(pack.payees, db.query_all("SELECT name FROM payees ORDER BY name COLLATE NOCASE", db::read_text0));
  ASSIGN_OR_RETURN(pack.bills, bills_section(db, today));
  ASSIGN_OR_RETURN(pack.phone_taken,
                   texts_of(db,
                            "SELECT native_id FROM imported_ids WHERE source = ?1 AND imported_at >= ?2 "
                            "ORDER BY imported_at",
                            kPhoneSource, ledger::format_date(add_days(today, -kTakenSinceDays))));
  ASSIGN_OR_RETURN(pack.phone_waiting,
                   texts_of(db,
                            "SELECT native_id FROM pending_txns WHERE source = ?1 AND state <> 'skipped' "
                            "ORDER BY fetched_at",
                            kPhoneSource));
  ASSIGN_OR_RETURN(pack.payee_icons, payee_icons_section(db, pack.transactions));
  // 11-12: monthly history and reports, then the group totals.
  ASSIGN_OR_RETURN(pack.monthly, pack_monthly(db, today));
  ASSIGN_OR_RETURN(pack.reports, pack_reports(db, today));
  pack.group_totals = group_totals_of(pack.accounts);
  // 13: net worth leaves out the accounts marked separate, closed and hidden ones count.
  std::int64_t net_worth = 0;
  for (const ledger::AccountBalance& row : balances) {
    if (ledger::is_category(row.account.kind) || row.account.kind == ledger::AccountKind::Equity) continue;
    if (!row.account.separate) net_worth += row.home_balance;
  }
  pack.net_worth = net_worth;
  // 14-16: portfolio, retirement, home, then the payee hints from the finished transactions.
  ASSIGN_OR_RETURN(pack.portfolio, pack_portfolio(db, today));
  ASSIGN_OR_RETURN(pack.retirement, pack_retirement(db, today));
  ASSIGN_OR_RETURN(pack.home, pack_home(db, today));
  ASSIGN_OR_RETURN(pack.payee_defaults, payee_defaults_section(db, pack.transactions, category_map));
  // 17: the stamp, the computer, the labels, the budget.
  pack.written_at = ledger::now_stamp();
  pack.computer = std::string(computer);
  pack.groups.assign(std::begin(kGroupLabels), std::end(kGroupLabels));
  ASSIGN_OR_RETURN(pack.budget, pack_budget(db, today));
  pack.version = 1;
  return pack;
}

}  // namespace

std::optional<Date> remind_from(Date next, std::int64_t lead_days) {
  using std::chrono::days;
  using std::chrono::sys_days;
  const std::int64_t lead = lead_days < 0 ? 0 : lead_days;
  const std::int64_t first = sys_days(std::chrono::year{1} / 1 / 1).time_since_epoch().count();
  const std::int64_t due = sys_days(next).time_since_epoch().count();
  if (lead > due - first) return std::nullopt;  // before the first writable day (no overflow here)
  return Date{sys_days(days(due - lead))};
}

Result<PhonePack> build_phone_pack(db::LedgerDb& db, std::string_view computer, Date today) {
  // Several sections value the same accounts and holdings (the accounts, their verdicts, the
  // allocation, the portfolio, the plan). The connection's memos of them serve inside the read
  // below only when they were started outside it and nothing has changed since, so they are
  // started here; a write landing in between only means the sections read afresh.
  TRY(invest::prepare_holdings_memo(db));
  TRY(ledger::account_balances_as_of(db, today));
  return db::with_read_savepoint(db, "phone_pack", [&]() { return build_steps(db, computer, today); });
}

}  // namespace tessary::mobile
