// The CSV import. Steps of import_file:
//   1. refuse a mapping without date or amount, and pairings that name no fitting account;
//   2. read the decimal places of the routed accounts and convert the rows;
//   3. for each entry: its id from its contents and its index among equal entries; an id already
//      recorded counts as already (or, with `again` and never entered, is removed and written
//      afresh); otherwise propose, match, queue, record and look for the transfer's other side.
#include "core/connect/csvfile/import.h"

#include <map>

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

}  // namespace

Result<std::optional<std::uint32_t>> account_minor_units(db::LedgerDb& db, std::string_view account_id) {
  ASSIGN_OR_RETURN(auto units, db.query_opt("SELECT COALESCE(c.minor_units, 2) FROM accounts a "
                                            "LEFT JOIN currencies c ON c.code = a.currency WHERE a.id = ?1",
                                            db::read_int0, account_id));
  if (!units) return std::optional<std::uint32_t>();
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*units));
}

std::string native_id(std::string_view account_id, const CsvEntry& e, std::uint64_t index) {
  std::string bytes(account_id);
  bytes += ledger::format_date(e.date);
  append_le(bytes, static_cast<std::uint64_t>(e.amount));
  bytes += e.payee.value_or("");
  bytes += e.memo.value_or("");
  bytes += e.check.value_or("");
  append_le(bytes, index);
  return qif::sha256_hex(bytes).substr(0, 32);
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
  ASSIGN_OR_RETURN(auto vocabulary, load_payee_vocabulary(db));
  ProposalMemo proposals;
  std::map<std::string, AccountFacts> facts;  // by account id, read when first needed
  const std::string fetched_at = ledger::now_stamp();

  CsvImportResult result;
  result.problems = std::move(converted.problems);
  std::map<std::string, std::uint64_t> occurrences;
  for (const CsvEntry& e : converted.entries) {
    const std::string account = e.account.value_or(std::string(account_id));
    const std::string date = ledger::format_date(e.date);
    const std::uint64_t index =
        occurrences[account + "|" + date + "|" + std::to_string(e.amount) + "|" + e.payee.value_or("")]++;
    const std::string id_text = native_id(account, e, index);

    ASSIGN_OR_RETURN(auto record, read_imported(db, kSource, id_text));
    if (record) {
      if (record->transaction_id || !again) {
        ++result.already;
        if (record->transaction_id) ++result.entered;
        continue;
      }
      TRY(db.execute("DELETE FROM pending_txns WHERE source = ?1 AND native_id = ?2", kSource, id_text));
      TRY(db.execute("DELETE FROM imported_ids WHERE source = ?1 AND native_id = ?2", kSource, id_text));
      ++result.replaced;
    }
    TRY(ledger::check_posting_in_range(db, account, e.amount, std::nullopt));
    const std::string description(ledger::trim_text(e.payee.value_or("")));
    ASSIGN_OR_RETURN(Proposal proposal, suggest_category(db, vocabulary, description, std::nullopt,
                                                         SuggestContext{account, e.amount}, proposals));
    ASSIGN_OR_RETURN(MatchResult match, match_cash_pending(db, account, e.date, e.amount, description));
    ASSIGN_OR_RETURN(std::string row_id, ledger::new_id());
    TRY(db.execute("INSERT INTO pending_txns (id, source, native_id, source_account_id, account_id, date, amount, "
                   "description, payee, category_id, memo, state, match_posting_id, match_note, fetched_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
                   row_id, kSource, id_text, account, account, date, e.amount, description, proposal.payee,
                   e.category ? e.category : proposal.category_id, e.memo, match.state, match.posting_id, match.note,
                   fetched_at));
    TRY(record_imported_id(db, kSource, id_text, std::nullopt));
    if (!match.posting_id) {
      auto known = facts.find(account);
      if (known == facts.end()) {
        ASSIGN_OR_RETURN(AccountFacts f, read_account_facts(db, account));
        known = facts.emplace(account, std::move(f)).first;
      }
      TRY(find_counterpart_of_new_row(
          db, NewCashRow{row_id, account, known->second.name, known->second.currency, date, e.amount, description}));
    }
    ++result.added;
  }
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
