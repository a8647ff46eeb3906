// The CSV import. Steps of import_file:
//   1. refuse a mapping without date or amount, and pairings that name no fitting account;
//   2. read the decimal places of the routed accounts and convert the rows;
//   3. give each entry its id from its contents and its index among equal entries, and read in
//      one query which ids were recorded before: those count as already (or, with `again` and
//      never entered, are removed to be written afresh);
//   4. read the register once per account the new rows go to (the cash matcher's candidates
//      and the transfer search's), then propose, match, queue and record each new row, and look
//      for the transfer's other side; the postings the new rows claim are kept in memory, and
//      the new rows' ids are recorded together at the end.
#include "core/connect/csvfile/import.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include <openssl/evp.h>

#include "core/base/hash.h"
#include "core/connect/bank_text.h"
#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/connect/csvfile/store.h"
#include "core/connect/queue.h"
#include "core/connect/suggest.h"
#include "core/ledger/amount_range.h"
#include "core/qif/import.h"

namespace tessary::connect::csvfile {
namespace {

constexpr std::string_view kSource = "csv";

// The first 32 hex digits of the SHA-256 digest of `bytes`. The digest is fetched once and each
// thread keeps one context: a one-shot digest looks the algorithm up and builds a context for
// every row, which costs more than hashing the row.
std::string digest_prefix(std::string_view bytes) {
  static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                     &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (kSha256 == nullptr || context == nullptr || EVP_DigestInit_ex2(context.get(), kSha256, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    return qif::sha256_hex(bytes).substr(0, 32);  // the one-shot digest reports nothing either
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (std::size_t i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return out;
}

void append_le(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Refuses pairings that would queue rows on a category or book them to an account.
Result<void> check_pairings(db::LedgerDb& db, const Mapping& m) {
  for (const bool categories : {false, true}) {
    for (const auto& [value, id] : categories ? m.categories : m.accounts) {
      ASSIGN_OR_RETURN(auto kind, db.query_opt("SELECT kind FROM accounts WHERE id = ?1", db::read_text0, id));
      const bool is_category = kind && (*kind == "income" || *kind == "expense");
      const bool fits = kind && (categories ? is_category : (!is_category && *kind != "equity"));
      if (!fits) {
        return CoreError::invalid(value + " is mapped to " + id + ", which is not " +
                                  (categories ? "a category" : "an account"));
      }
    }
  }
  return Ok();
}

// What the transfer search needs of an account the rows are queued in.
struct AccountFacts {
  std::string name;
  std::string currency;
};

Result<AccountFacts> read_account_facts(db::LedgerDb& db, const std::string& account_id) {
  return db.query_one("SELECT name, currency FROM accounts WHERE id = ?1",
                      [](const db::Statement& r) -> Result<AccountFacts> {
                        AccountFacts f;
                        ASSIGN_OR_RETURN(f.name, r.text(0));
                        ASSIGN_OR_RETURN(f.currency, r.text(1));
                        return f;
                      },
                      account_id);
}

// An entry of the file with the account it goes to and its id.
struct Planned {
  const CsvEntry* entry = nullptr;
  std::string account;    // the entry's account, else the import's
  std::string date;       // "YYYY-MM-DD"
  std::string native_id;  // see native_id
};

// What makes entries of a file equal for their ids: account, date, amount and payee. The views
// point into the plan, which outlives the count.
struct EqualEntries {
  std::string_view account;
  std::string_view date;
  std::int64_t amount = 0;
  std::string_view payee;
  bool operator==(const EqualEntries&) const = default;
  struct Hash {
    std::size_t operator()(const EqualEntries& k) const {
      return hash_parts(k.payee, k.account, k.date, k.amount);
    }
  };
};

// The ids as a JSON array of strings. REQUIRES: every id is hex digits (native_id's), so that
// nothing needs escaping.
std::string json_hex_ids(const std::vector<const std::string*>& ids) {
  std::string list = "[";
  list.reserve(ids.size() * 35 + 2);
  for (const std::string* id : ids) {
    if (list.size() > 1) list += ',';
    list += '"';
    list += *id;
    list += '"';
  }
  return list + "]";
}

// The ids of `plan` already recorded, each with whether it was entered. The list is walked and
// each id looked up in the records' key: gathering the file's ids into a temporary index first
// would cost more than the look-ups.
Result<std::unordered_map<std::string, bool>> read_recorded(db::LedgerDb& db, const std::vector<Planned>& plan) {
  std::unordered_map<std::string, bool> out;
  if (plan.empty()) return out;
  std::vector<const std::string*> ids;
  ids.reserve(plan.size());
  for (const Planned& p : plan) ids.push_back(&p.native_id);
  ASSIGN_OR_RETURN(auto rows, db.query_all("SELECT i.native_id, i.transaction_id IS NOT NULL FROM json_each(?2) j "
                                           "CROSS JOIN imported_ids i ON i.source = ?1 AND i.native_id = j.value",
                                           [](const db::Statement& r) -> Result<std::pair<std::string, bool>> {
                                             ASSIGN_OR_RETURN(std::string id, r.text(0));
                                             ASSIGN_OR_RETURN(bool entered, r.flag(1));
                                             return std::make_pair(std::move(id), entered);
                                           },
                                           kSource, json_hex_ids(ids)));
  for (auto& [id, entered] : rows) out.emplace(std::move(id), entered);
  return out;
}

}  // namespace

Result<std::optional<std::uint32_t>> account_minor_units(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(auto units, db.query_opt("SELECT COALESCE(c.minor_units, 2) FROM accounts a "
                                            "LEFT JOIN currencies c ON c.code = a.currency WHERE a.id = ?1",
                                            db::read_int0, account_id));
  if (!units) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*units));
}

namespace {

// native_id with the entry's date already written "YYYY-MM-DD".
std::string native_id_of(std::string_view account_id, std::string_view date, const CsvEntry& e, std::uint64_t index) {
  std::string bytes;
  bytes.reserve(account_id.size() + date.size() + 16 + e.payee.value_or("").size() + e.memo.value_or("").size() +
                e.check.value_or("").size());
  bytes += account_id;
  bytes += date;
  append_le(bytes, static_cast<std::uint64_t>(e.amount));
  bytes += e.payee.value_or("");
  bytes += e.memo.value_or("");
  bytes += e.check.value_or("");
  append_le(bytes, index);
  return digest_prefix(bytes);
}

// Each entry's account, date and id; the plan points into `entries`.
std::vector<Planned> plan_entries(std::string_view account_id, const std::vector<CsvEntry>& entries) {
  std::vector<Planned> plan;
  plan.reserve(entries.size());
  for (const CsvEntry& e : entries) {
    plan.push_back(Planned{&e, e.account.value_or(std::string(account_id)), ledger::format_date(e.date), ""});
  }
  std::unordered_map<EqualEntries, std::uint64_t, EqualEntries::Hash> occurrences;
  occurrences.reserve(plan.size());
  for (Planned& p : plan) {
    const CsvEntry& e = *p.entry;
    const std::uint64_t index = occurrences[EqualEntries{p.account, p.date, e.amount, e.payee ? *e.payee : ""}]++;
    p.native_id = native_id_of(p.account, p.date, e, index);
  }
  return plan;
}

}  // namespace

std::string native_id(std::string_view account_id, const CsvEntry& e, std::uint64_t index) {
  return native_id_of(account_id, ledger::format_date(e.date), e, index);
}

Result<TakenIn> count_taken_in(db::LedgerDb& db, std::string_view account_id, const std::vector<CsvEntry>& entries) {
  const std::vector<Planned> plan = plan_entries(account_id, entries);
  ASSIGN_OR_RETURN(auto recorded, read_recorded(db, plan));
  TakenIn out;
  out.recorded = recorded.size();
  for (const auto& [id, entered] : recorded) out.entered += entered ? 1 : 0;
  return out;
}

Result<CsvImportResult> import_file(db::LedgerDb& db, std::string_view account_id, const CsvTable& table,
                                    const Mapping& mapping, std::uint32_t minor_units, bool again) {
  if (!mapping.date || (!mapping.amount && !mapping.debit && !mapping.credit)) {
    return CoreError::invalid("say which column holds the date and which holds the amount");
  }
  TRY(check_pairings(db, mapping));
  std::map<std::string, std::uint32_t> units_by_account;
  for (const auto& [value, id] : mapping.accounts) {
    (void)value;
    auto units = account_minor_units(db, id);
    // A failed look-up is no error: the import account's places stand in.
    units_by_account[id] = units.ok() && *units ? **units : minor_units;
  }
  CsvConversion converted = row_to_pending(table, mapping, minor_units, units_by_account);
  CsvImportResult result;
  result.problems = std::move(converted.problems);

  // Each entry's account and id, and what was recorded of the ids before.
  std::vector<Planned> plan = plan_entries(account_id, converted.entries);
  ASSIGN_OR_RETURN(auto recorded, read_recorded(db, plan));

  // Already taken in, or (with `again`, never entered) taken out to be written afresh. The rows
  // given up go first, so that the postings they claimed are free for every row of the file.
  std::vector<const Planned*> adding;
  std::map<std::string, std::pair<std::vector<Date>, std::vector<std::int64_t>>> wanted;  // by account
  for (const Planned& p : plan) {
    if (auto found = recorded.find(p.native_id); found != recorded.end()) {
      if (found->second || !again) {
        ++result.already;
        if (found->second) ++result.entered;
        continue;
      }
      TRY(db.execute("DELETE FROM pending_txns WHERE source = ?1 AND native_id = ?2", kSource, p.native_id));
      TRY(db.execute("DELETE FROM imported_ids WHERE source = ?1 AND native_id = ?2", kSource, p.native_id));
      ++result.replaced;
    }
    TRY(ledger::check_posting_in_range(db, p.account, p.entry->amount, std::nullopt));
    auto& [days, amounts] = wanted[p.account];
    days.push_back(p.entry->date);
    amounts.push_back(p.entry->amount);
    adding.push_back(&p);
  }

  // The register read once per account: the cash matcher's and the transfer search's candidates.
  struct AccountSide {
    AccountFacts facts;
    CashCandidates cash;
    CounterpartCandidates other_side;
  };
  std::map<std::string, AccountSide> sides;
  for (auto& [account, want] : wanted) {
    auto& [days, amounts] = want;
    std::vector<std::pair<Date, std::int64_t>> rows_wanted;
    for (std::size_t i = 0; i < days.size(); ++i) rows_wanted.emplace_back(days[i], amounts[i]);
    std::sort(amounts.begin(), amounts.end());
    amounts.erase(std::unique(amounts.begin(), amounts.end()), amounts.end());
    AccountSide side;
    ASSIGN_OR_RETURN(side.facts, read_account_facts(db, account));
    ASSIGN_OR_RETURN(side.cash, load_cash_candidates_near(db, account, rows_wanted));
    ASSIGN_OR_RETURN(side.other_side, load_counterpart_candidates(db, account, side.facts.currency, days, amounts));
    sides.emplace(account, std::move(side));
  }

  ASSIGN_OR_RETURN(auto vocabulary, load_payee_vocabulary(db));
  ProposalMemo proposals;
  BatchClaims claims;
  const std::string fetched_at = ledger::now_stamp();
  // The new ids rise with the file's order, so that the queue's id index grows at its end
  // instead of taking each row at a random place.
  ASSIGN_OR_RETURN(std::vector<std::string> row_ids, ledger::new_ids(adding.size()));
  sort_texts(row_ids);
  QueuedRows queued;
  const std::function<Result<void>()> write_queued = [&] { return queued.write_waiting(db); };
  std::vector<const std::string*> taken;  // ids of the rows queued, recorded at the end
  taken.reserve(adding.size());
  for (std::size_t n = 0; n < adding.size(); ++n) {
    const Planned* p = adding[n];
    const CsvEntry& e = *p->entry;
    AccountSide& side = sides.at(p->account);
    const std::string description(ledger::trim_text(e.payee.value_or("")));
    ASSIGN_OR_RETURN(Proposal proposal, suggest_category(db, vocabulary, description, std::nullopt,
                                                         SuggestContext{p->account, e.amount}, proposals));
    const MatchResult match = choose_cash_match(side.cash, claims, e.date, e.amount, description);
    const std::string& row_id = row_ids[n];
    TRY(queued.add(db, NewQueueRow{row_id, std::string(kSource), p->native_id, p->account, p->account, p->date,
                                   e.amount, description, std::move(proposal.payee),
                                   e.category ? e.category : std::move(proposal.category_id), e.memo, match.state,
                                   match.posting_id, match.note, fetched_at}));
    taken.push_back(&p->native_id);
    if (match.posting_id) {
      claims.matched.insert(*match.posting_id);
    } else {
      // A row routed to another account may be the other side of a later one.
      for (auto& [other, neighbour] : sides) {
        if (other != p->account && neighbour.facts.currency == side.facts.currency) {
          neighbour.other_side.waiting_amounts.insert(e.amount);
        }
      }
      TRY(find_counterpart_of_new_row(db,
                                      NewCashRow{row_id, p->account, side.facts.name, side.facts.currency, p->date,
                                                 e.amount, description},
                                      side.other_side, claims, write_queued));
    }
    ++result.added;
  }
  TRY(queued.write_waiting(db));
  // None of these ids has a record (any old one was removed above): one statement records them
  // all, in the order of their key, so that each goes in next to the one before.
  sort_texts(taken);
  TRY(db.execute("INSERT INTO imported_ids (source, native_id, transaction_id, imported_at) "
                 "SELECT ?1, value, NULL, ?2 FROM json_each(?3)",
                 kSource, ledger::now_stamp(), json_hex_ids(taken)));
  return result;
}

Result<CsvImportResult> import_and_remember(db::LedgerDb& db, std::string_view account_id, const CsvTable& table,
                                            std::string_view signature, const Mapping& mapping, bool again) {
  ASSIGN_OR_RETURN(auto units, account_minor_units(db, account_id));
  if (!units) return CoreError::not_found("account " + std::string(account_id));
  TRY(ledger::prepare_amount_checks(db));
  return db::with_savepoint(db, "csv_import", [&]() -> Result<CsvImportResult> {
    ASSIGN_OR_RETURN(CsvImportResult result, import_file(db, account_id, table, mapping, *units, again));
    TRY(save_mapping(db, account_id, signature, mapping));
    return result;
  });
}

}  // namespace tessary::connect::csvfile
