// Payee and category proposals for downloaded items, learned from the ledger: the payees the
// user has, the bank texts of earlier downloads booked under them, their aliases, and the
// categories those payees were last booked to. A proposal that finds nothing is no failure.
//
// A vocabulary entry matches strongly when its words cover whole words of the item's text (or a
// one-word entry is followed only by digits, as in "AMAZON 123-456"); a weak match counts only
// for payees used at least twice.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/connect/bank_text.h"
#include "core/db/connection.h"

namespace tessary::connect {

// What a proposal knows of the item.
struct SuggestContext {
  std::optional<std::string> account_id;  // the item's ledger account; none: no account preferred
  std::int64_t amount = 0;                // register sign; 0: no direction preferred
};

// A proposed payee and category.
struct Proposal {
  std::string payee;
  std::optional<std::string> category_id;
  bool operator==(const Proposal&) const = default;
};

// The category last booked with a payee of this name (letter case ignored), preferring the
// item's direction, then entries touching its account, then the latest; else the payee's
// default category. Db.
Result<std::optional<std::string>> last_category_for_name(db::LedgerDb& db, std::string_view name,
                                                          const SuggestContext& context);
// (payee text, category) of the best vocabulary match of `text`; none without one. Db.
Result<std::optional<std::pair<std::string, std::string>>> guess_category_from_payee(
    db::LedgerDb& db, const std::vector<PayeeVocabularyEntry>& vocabulary, std::string_view text,
    const SuggestContext& context);
// The source's payee name as sent; else the description's words, in title case when every
// letter is upper case.
std::string payee_from_description(std::string_view description, const std::optional<std::string>& source_payee);
// The proposal for one item. Db.
Result<Proposal> suggest_category(db::LedgerDb& db, const std::vector<PayeeVocabularyEntry>& vocabulary,
                                  std::string_view description, const std::optional<std::string>& source_payee,
                                  const SuggestContext& context);

// Answers already given while proposing for many items at once. A proposal depends only on the
// texts, the account and the direction of the amount, so each distinct one is worked out once.
// REQUIRES: no entry, payee or category of the ledger changes while a memo is in use (an import
// and a renewal of the queue write only queued rows, imported ids and posting statuses).
struct ProposalMemo {
  using Key = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, int>;
  // A question as asked, looked up without copying its texts into a Key.
  struct Question {
    std::string_view text;
    std::optional<std::string_view> payee;
    std::optional<std::string_view> account;
    int sign = 0;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const Question& q) const;
    std::size_t operator()(const Key& k) const;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const Question& a, const Key& b) const;
    bool operator()(const Key& a, const Question& b) const { return (*this)(b, a); }
    bool operator()(const Key& a, const Key& b) const { return a == b; }
  };
  std::unordered_map<Key, Proposal, KeyHash, KeyEqual> proposals;  // (description, source payee, account, sign)
  std::unordered_map<Key, std::optional<std::string>, KeyHash, KeyEqual> last_category;  // (name, none, account, sign)
  std::unordered_map<std::string, std::string> plain_payees;  // payee_from_description without a payee
};
// suggest_category, answered from `memo` when the same question came before (and remembered
// there when not). Db.
Result<Proposal> suggest_category(db::LedgerDb& db, const std::vector<PayeeVocabularyEntry>& vocabulary,
                                  std::string_view description, const std::optional<std::string>& source_payee,
                                  const SuggestContext& context, ProposalMemo& memo);

// The rows an import has just queued whose renewal would change nothing, so that renewing the
// queue after the import reads only the others. A row queued with the proposal the memo gave for
// its own description renews to that same proposal; a transfer pairing (which sets the category
// beside a counterpart pointer) or a proposal asked for another text brings it back in.
struct QueuedByImport {
  std::int64_t last_rowid_before = INT64_MAX;  // the queue's highest rowid before the import; rows
                                               // above it were queued by the import
  std::vector<std::string> asked_otherwise;    // ids of rows proposed for a text other than their
                                               // description
};

// Renews the proposals of the queued cash rows not skipped, leaving what the user chose; returns
// the rows written. Db.
Result<std::int64_t> refresh_pending_suggestions(db::LedgerDb& db);
// The same with the vocabulary and the memo of the caller's own proposals (an import renewing
// the queue after adding to it), leaving out the rows `queued` says renew to themselves.
// REQUIRES: as for ProposalMemo; every row the import queued took its payee and category from
// `memo`.
Result<std::int64_t> refresh_pending_suggestions(db::LedgerDb& db, const std::vector<PayeeVocabularyEntry>& vocabulary,
                                                 ProposalMemo& memo, const QueuedByImport& queued);
// (category id, category path) for a payee the user types; none without one. Db.
Result<std::optional<std::pair<std::string, std::string>>> category_for_payee(db::LedgerDb& db, std::string_view payee,
                                                                              const SuggestContext& context);

}  // namespace tessary::connect
