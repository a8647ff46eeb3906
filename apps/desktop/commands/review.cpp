// The review queue's commands; see commands/review.h.
#include "apps/desktop/commands/review.h"

#include <algorithm>

#include "apps/desktop/payloads/review.h"
#include "apps/desktop/undo.h"
#include "core/connect/accept.h"
#include "core/connect/bank.h"
#include "core/connect/fills.h"
#include "core/connect/queue.h"
#include "core/connect/review.h"
#include "core/connect/suggest.h"
#include "core/mobile/verdict.h"

namespace tessary::desktop {
namespace {

// The undo step of the acceptances of one call: none for none, the step itself for one, a group
// that takes the last accepted back first for more.
void record_acceptances(AppState& state, std::vector<connect::AcceptedDownload> accepted) {
  if (accepted.empty()) return;
  if (accepted.size() == 1) {
    record_undo(state, "accepted download", UndoStep{UnacceptDownload{std::move(accepted.front())}});
    return;
  }
  const std::string label = "accepting " + std::to_string(accepted.size()) + " downloads";
  StepGroup group;
  for (auto it = accepted.rbegin(); it != accepted.rend(); ++it) {
    group.steps.push_back(UndoStep{UnacceptDownload{std::move(*it)}});
  }
  record_undo(state, label, UndoStep{std::move(group)});
}

}  // namespace

Result<std::string> cmd_pending_list(Call& call) {
  std::vector<connect::PendingTxn> rows;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(rows, connect::list_pending(*db));
  }
  return payloads::write(rows);
}

Result<std::string> cmd_pending_count(Call& call) {
  std::int64_t count = 0;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(count, connect::count_pending(*db));
  }
  return std::to_string(count);
}

Result<std::string> cmd_pending_counts(Call& call) {
  std::vector<payloads::PendingCount> counts;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(auto pairs, connect::pending_counts_by_account(*db));
    for (auto& [account, n] : pairs) counts.push_back(payloads::PendingCount{std::move(account), n});
  }
  return payloads::write(counts);
}

Result<std::string> cmd_pending_accept(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, call.args.texts("ids"));
  std::vector<connect::AcceptedDownload> accepted;
  std::optional<CoreError> failure;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    for (const std::string& id : ids) {
      auto one = connect::accept_pending(*db, id);
      if (!one) {
        failure = std::move(one).error();
        break;
      }
      accepted.push_back(std::move(*one));
    }
  }
  // Rows accepted before a failure stay accepted; they can still be taken back as one step.
  const std::size_t count = accepted.size();
  record_acceptances(call.context.state, std::move(accepted));
  if (failure) return std::move(*failure);
  return std::to_string(count);
}

Result<std::string> cmd_pending_skip(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, call.args.texts("ids"));
  ASSIGN_OR_RETURN(bool skipped, call.args.boolean("skipped"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::skip_pending(*db, ids, skipped));
  }
  return payloads::write_null();
}

Result<std::string> cmd_pending_mark_new(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, call.args.texts("ids"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::mark_pending_new(*db, ids));
  }
  return payloads::write_null();
}

Result<std::string> cmd_pending_separate(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::separate_pending(*db, id));
  }
  return payloads::write_null();
}

Result<std::string> cmd_pending_dismiss(Call& call) {
  ASSIGN_OR_RETURN(std::vector<std::string> ids, call.args.texts("ids"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::dismiss_pending(*db, ids));
  }
  return payloads::write_null();
}

Result<std::string> cmd_pending_update(Call& call) {
  ASSIGN_OR_RETURN(std::string id, call.args.text("id"));
  ASSIGN_OR_RETURN(std::optional<std::string> payee, call.args.opt_text("payee"));
  ASSIGN_OR_RETURN(std::optional<std::string> category_id, call.args.opt_text("categoryId"));
  ASSIGN_OR_RETURN(std::optional<std::string> memo, call.args.opt_text("memo"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::update_pending(*db, id, payee, category_id, memo));
  }
  return payloads::write_null();
}

Result<std::string> cmd_pending_category_for_payee(Call& call) {
  ASSIGN_OR_RETURN(std::string payee, call.args.text("payee"));
  ASSIGN_OR_RETURN(std::optional<std::string> account_id, call.args.opt_text("accountId"));
  ASSIGN_OR_RETURN(std::optional<std::int64_t> amount, call.args.opt_i64("amount"));
  std::optional<std::pair<std::string, std::string>> found;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(found, connect::category_for_payee(*db, payee, connect::SuggestContext{account_id, amount.value_or(0)}));
  }
  if (!found) return payloads::write_null();
  return payloads::write(payloads::Json::array({found->first, found->second}));
}

Result<std::string> cmd_merge_futures_fills(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  AppState& state = call.context.state;
  ASSIGN_OR_RETURN(connect::FillMergeReport report,
                   call.context.runtime.run_blocking<connect::FillMergeReport>(
                       [&state, account_id]() -> Result<connect::FillMergeReport> {
                         ASSIGN_OR_RETURN(WorkerConnection db, open_worker_connection(state));
                         return connect::merge_fills(db, account_id, true);
                       }));
  return payloads::write(report);
}

Result<std::string> cmd_bank_balances(Call& call) {
  std::vector<connect::BankBalance> balances;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(balances, connect::latest_bank_balances(*db));
  }
  return payloads::write(balances);
}

Result<std::string> cmd_bank_verdicts(Call& call) {
  std::vector<mobile::BankVerdict> verdicts;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(verdicts, mobile::bank_verdicts(*db));
  }
  return payloads::write(verdicts);
}

Result<std::string> cmd_bank_pending(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  std::vector<connect::BankPendingItem> items;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(items, connect::list_bank_pending(*db, account_id));
  }
  return payloads::write(items);
}

Result<std::string> cmd_account_activity(Call& call) {
  std::vector<connect::AccountActivity> activity;
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    ASSIGN_OR_RETURN(activity, connect::unseen_account_activity(*db));
  }
  return payloads::write(activity);
}

Result<std::string> cmd_account_activity_seen(Call& call) {
  ASSIGN_OR_RETURN(std::string account_id, call.args.text("accountId"));
  {
    ASSIGN_OR_RETURN(auto db, lock_ledger(call.context.state));
    TRY(connect::mark_activity_seen(*db, account_id));
  }
  return payloads::write_null();
}

}  // namespace tessary::desktop
