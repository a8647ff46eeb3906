// Importing the files of one request, each as a step of its own (see request.h).
#include "core/qif/request.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/category_tree/tree.h"
#include "core/ledger/amount_range.h"
#include "core/money/amounts.h"
#include "core/rates/exchange.h"

namespace tessary::qif {
namespace {

bool is_balance_sheet(ledger::AccountKind kind) {
  return !ledger::is_category(kind) && kind != ledger::AccountKind::Equity;
}

// One file and the revaluation after it, all or nothing: the revaluation runs in the file's own
// transaction.
Result<QifImportResult> import_one(db::LedgerDb& db, const std::string& path, const QifImportOptions& options) {
  QifImportOptions revaluing = options;
  revaluing.revalue_after = true;
  ASSIGN_OR_RETURN(QifImportResult result, import_file(db, path, revaluing));
  if (result.already_imported) {
    TRY(db::with_savepoint(db, "qif_request_file", [&]() -> Result<void> {
      ASSIGN_OR_RETURN([[maybe_unused]] rates::RevalueSummary revalued, rates::revalue_all(db));
      return Ok();
    }));
  }
  return result;
}

// A later file's joins may take a transaction an earlier file of the request booked into another
// (a split that holds both sides of two plain transfers): that booking no longer stands, so the
// file that made it counts one transaction fewer, and the request's figures are what the ledger
// gained. `removed` holds the creation stamps of such transactions; `booked_between` each earlier
// result's first and last stamp. A transaction of an earlier request is no file's of this one.
void count_off_removed(std::vector<QifImportResult>& results,
                       const std::vector<std::pair<std::string, std::string>>& booked_between,
                       const std::vector<std::string>& removed) {
  for (const std::string& stamp : removed) {
    for (std::size_t i = results.size(); i-- > 0;) {
      const auto& [first, last] = booked_between[i];
      if (stamp < first || stamp > last) continue;
      if (results[i].transactions_added > 0) --results[i].transactions_added;
      break;
    }
  }
}

}  // namespace

Result<std::vector<QifImportResult>> import_request(db::LedgerDb& db, const QifRequest& request) {
  TRY(ledger::prepare_amount_checks(db));
  ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> before, ledger::list_accounts(db));
  std::set<std::string> known;
  for (const auto& a : before) known.insert(a.id);
  if (!request.currencies.empty()) {
    TRY(db::with_savepoint(db, "qif_answers", [&] { return apply_currency_answers(db, request.currencies); }));
  }
  ASSIGN_OR_RETURN(auto exchange_before, exchange_posting_ids(db));
  std::vector<QifImportResult> results;
  std::vector<std::pair<std::string, std::string>> booked_between;  // per result: first and last stamp
  for (const std::string& path : request.paths) {
    const std::string started = ledger::now_stamp();
    Result<QifImportResult> imported = import_one(db, path, request.options);
    QifImportResult result;
    if (imported) {
      result = std::move(*imported);
    } else {
      result.file = import_file_name(path);
      result.error = imported.error().display();
    }
    result.exchange_lines.clear();
    result.accounts_created.clear();
    count_off_removed(results, booked_between, result.removed_earlier);
    results.push_back(std::move(result));
    booked_between.emplace_back(started, ledger::now_stamp());
  }
  if (!results.empty()) {
    ASSIGN_OR_RETURN(results.back().exchange_lines, new_exchange_lines(db, exchange_before));
    ASSIGN_OR_RETURN(std::vector<ledger::LedgerAccount> after, ledger::list_accounts(db));
    for (const auto& a : after) {
      if (is_balance_sheet(a.kind) && !known.count(a.id)) results.front().accounts_created.push_back(a.name);
    }
  }
  // Only a file that came in can have made the starter categories superfluous: a request of none,
  // or of files that failed or came before, leaves them as they are.
  const bool imported = std::any_of(results.begin(), results.end(),
                                    [](const QifImportResult& r) { return !r.error && !r.already_imported; });
  if (imported) {
    ASSIGN_OR_RETURN([[maybe_unused]] std::uint64_t dropped, category_tree::drop_starter_after_import(db));
  }
  return results;
}

}  // namespace tessary::qif
