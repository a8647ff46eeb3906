// Accepting downloads and taking acceptances back: the choice of outcome, each outcome's entry,
// failures that leave nothing behind, and undo leaving the register, the queue and the import
// records as they were (also on generated queues accepted in any order).
#include "core/connect/accept.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/connect/cash_match.h"
#include "core/connect/counterpart.h"
#include "core/ledger/transactions.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

using testing::QueuedRow;

class AcceptTest : public testing::QueueTest {
 protected:
  AcceptedDownload accept(const std::string& id) {
    auto a = accept_pending(db_, id);
    EXPECT_TRUE(a.ok()) << a.error().display();
    return a.ok() ? *a : AcceptedDownload{};
  }
  void unaccept(const AcceptedDownload& a) {
    auto done = unaccept_transaction(db_, a);
    ASSERT_TRUE(done.ok()) << done.error().display();
  }
  std::string status_of(const std::string& posting) {
    return opt_text("SELECT status FROM postings WHERE id = ?1", posting).value_or("?");
  }
  // The entry's postings as "account amount status", in seq order.
  std::vector<std::string> legs(const std::string& txn) {
    auto rows = db_.query_all(
        "SELECT a.name || ' ' || po.amount || ' ' || po.status FROM postings po JOIN accounts a ON a.id = po.account_id "
        "WHERE po.transaction_id = ?1 ORDER BY po.seq",
        db::read_text0, txn);
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows : std::vector<std::string>{};
  }
  // Every row of the four tables, as text, for before/after comparisons.
  std::vector<std::string> dump(bool with_modified = true) {
    std::vector<std::string> out;
    const std::vector<std::string> queries = {
        std::string("SELECT id || '|' || date || '|' || ifnull(payee_id,'') || '|' || ifnull(memo,'') || '|' || "
                    "ifnull(source,'') || '|' || ifnull(external_id,'') || '|' || created_at") +
            (with_modified ? " || '|' || modified_at" : "") + " FROM transactions ORDER BY id",
        "SELECT id || '|' || transaction_id || '|' || account_id || '|' || seq || '|' || amount || '|' || "
        "ifnull(home_amount,'') || '|' || status || '|' || ifnull(entered_amount,'') || '|' || "
        "ifnull(entered_currency,'') FROM postings ORDER BY id",
        "SELECT id || '|' || source || '|' || native_id || '|' || account_id || '|' || date || '|' || amount || '|' || "
        "ifnull(payee,'') || '|' || ifnull(category_id,'') || '|' || ifnull(memo,'') || '|' || state || '|' || "
        "ifnull(match_posting_id,'') || '|' || ifnull(match_note,'') || '|' || fetched_at || '|' || kind || '|' || "
        "ifnull(counterpart_posting_id,'') || '|' || ifnull(counterpart_pending_id,'') || '|' || "
        "counterpart_declined || '|' || kept_new FROM pending_txns ORDER BY id",
        "SELECT source || '|' || native_id || '|' || ifnull(transaction_id,'') || '|' || imported_at "
        "FROM imported_ids ORDER BY source, native_id",
    };
    for (const std::string& q : queries) {
      auto rows = db_.query_all(q, db::read_text0);
      EXPECT_TRUE(rows.ok()) << rows.error().display();
      if (rows.ok()) out.insert(out.end(), rows->begin(), rows->end());
      out.push_back("--");
    }
    return out;
  }
};

TEST_F(AcceptTest, MatchedRowsClearTheirPostingAndUndoPutsTheStatusBack) {
  using S = ledger::ClearedStatus;
  struct Row {
    const char* name;
    S status;
    std::string after;
    std::string prior;
  };
  const std::vector<Row> rows = {
      {"open becomes cleared", S::None, "c", ""},
      {"cleared stays", S::Cleared, "c", "c"},
      {"reconciled stays", S::Reconciled, "R", "R"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string p = entry(checking_, "2024-03-05", -1000, electric_, std::nullopt, r.status);
    const std::string id = queue({.account_id = checking_, .state = "matched", .match_posting_id = p});
    const auto before = dump();
    const AcceptedDownload a = accept(id);
    EXPECT_EQ(status_of(p), r.after);
    EXPECT_EQ(a.prior_status, r.prior);
    EXPECT_FALSE(a.created);
    EXPECT_EQ(opt_text("SELECT transaction_id FROM imported_ids WHERE native_id = ?1", id), a.transaction_id);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
    unaccept(a);
    EXPECT_EQ(dump(), before);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns; DELETE FROM postings; DELETE FROM transactions;").ok());
  }
}

TEST_F(AcceptTest, AGoneMatchFailsAndLeavesTheRowQueued) {
  const std::string id = queue({.account_id = checking_, .state = "unsure", .match_posting_id = "gone"});
  auto a = accept_pending(db_, id);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().display(), "not found: the matched entry is gone; refresh and try again");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids"), 0);
  const std::string bad_date = queue({.account_id = checking_, .date = "2024-02-30"});
  EXPECT_EQ(accept_pending(db_, bad_date).error().display(), "invalid date '2024-02-30'");
  EXPECT_EQ(accept_pending(db_, "nope").error().display(), "not found: pending transaction nope");
}

TEST_F(AcceptTest, NewEntriesTakeTheirCategoryPayeeMemoAndStatus) {
  const std::string euro = account("Euro", AccountKind::Checking, "EUR");
  struct Row {
    const char* name;
    QueuedRow row;
    std::vector<std::string> legs;
    std::optional<std::string> memo;
    std::optional<std::string> payee;
  };
  const std::vector<Row> rows = {
      {"categorised", {.account_id = checking_, .payee = "Power Co", .category_id = electric_},
       {"Checking -1000 c", "Electric 1000 "}, "CORNER BAKERY", "Power Co"},
      {"outflow uncategorised", {.account_id = checking_}, {"Checking -1000 c", "Uncategorized 1000 "}, "CORNER BAKERY",
       std::nullopt},
      {"zero uncategorised", {.account_id = checking_, .amount = 0}, {"Checking 0 c", "Uncategorized 0 "},
       "CORNER BAKERY", std::nullopt},
      {"phone stays open", {.account_id = checking_, .source = "phone", .category_id = electric_},
       {"Checking -1000 ", "Electric 1000 "}, "CORNER BAKERY", std::nullopt},
      {"memo equal to payee dropped", {.account_id = checking_, .payee = "corner bakery", .category_id = electric_},
       {"Checking -1000 c", "Electric 1000 "}, std::nullopt, "corner bakery"},
      {"empty memo kept", {.account_id = checking_, .category_id = electric_, .memo = ""},
       {"Checking -1000 c", "Electric 1000 "}, std::nullopt, std::nullopt},
      {"blank payee dropped", {.account_id = checking_, .payee = "  ", .category_id = electric_},
       {"Checking -1000 c", "Electric 1000 "}, "CORNER BAKERY", std::nullopt},
      {"foreign account", {.account_id = euro, .category_id = electric_}, {"Euro -1000 c", "Electric 1000 "},
       "CORNER BAKERY", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string id = queue(r.row);
    const AcceptedDownload a = accept(id);
    EXPECT_TRUE(a.created);
    EXPECT_EQ(legs(a.transaction_id), r.legs);
    auto t = ledger::load_transaction(db_, a.transaction_id);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->memo, r.memo);
    EXPECT_EQ(t->payee, r.payee);
    EXPECT_EQ(opt_text("SELECT source FROM transactions WHERE id = ?1", a.transaction_id), r.row.source);
    EXPECT_EQ(opt_text("SELECT external_id FROM transactions WHERE id = ?1", a.transaction_id), id);
  }
  // The outflow made "Uncategorized" as an expense category; the zero row reused it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name = 'Uncategorized' AND kind = 'expense'"), 1);
  // The foreign account's category leg carries the amount as entered in euros.
  EXPECT_EQ(count("SELECT COUNT(*) FROM postings WHERE entered_currency = 'EUR' AND entered_amount = 1000"), 1);
}

TEST_F(AcceptTest, AZeroOrPositiveRowMakesUncategorizedAnIncomeCategory) {
  accept(queue({.account_id = checking_, .amount = 0}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE name = 'Uncategorized' AND kind = 'income'"), 1);
}

TEST_F(AcceptTest, JoiningARegisterEntryMovesItsCategoryLegAndUndoMovesItBack) {
  // A card payment typed in Checking against a category; the card's download of +250.00.
  const std::string checking_leg = entry(checking_, "2024-03-04", -25000, electric_);
  const std::string id = queue({.account_id = visa_, .amount = 25000, .description = "PAYMENT THANK YOU"});
  ASSERT_TRUE(*find_transfer_counterpart(db_, id));
  const auto before = dump(false);
  const AcceptedDownload a = accept(id);
  EXPECT_FALSE(a.created);
  ASSERT_TRUE(a.posting_before.has_value());
  EXPECT_EQ(a.posting_before->account_id, electric_);
  EXPECT_EQ(legs(a.transaction_id), (std::vector<std::string>{"Checking -25000 ", "Visa 25000 c"}));
  unaccept(a);
  EXPECT_EQ(dump(false), before);
  (void)checking_leg;
}

TEST_F(AcceptTest, PairingsThatNoLongerHoldAreEnteredAsNew) {
  struct Row {
    const char* name;
    std::vector<std::string> legs;
  };
  // Three postings in the entry: no join.
  const std::string three = [&] {
    ledger::TransactionRecord t =
        record(day(2024, 3, 4), {leg(checking_, -25000), leg(electric_, 20000), leg(salary_, 5000)});
    return posting_id(insert(t), 0);
  }();
  const std::string id = queue({.account_id = visa_, .amount = 25000, .category_id = checking_,
                                .counterpart_posting_id = three});
  const AcceptedDownload a = accept(id);
  EXPECT_TRUE(a.created);
  EXPECT_EQ(legs(a.transaction_id), (std::vector<std::string>{"Visa 25000 c", "Checking -25000 "}));
  // A category the user changed away from the counterpart: entered with that category, and the
  // waiting partner is declined and loses a category equal to this row's account.
  const std::string partner = queue({.account_id = checking_, .amount = -3000, .category_id = visa_});
  const std::string row = queue({.account_id = visa_, .amount = 3000, .category_id = electric_,
                                 .counterpart_pending_id = partner});
  ASSERT_TRUE(db_.execute("UPDATE pending_txns SET counterpart_pending_id = ?2 WHERE id = ?1", partner, row).ok());
  const AcceptedDownload b = accept(row);
  EXPECT_EQ(legs(b.transaction_id), (std::vector<std::string>{"Visa 3000 c", "Electric -3000 "}));
  const PendingTxn left = load(partner);
  EXPECT_EQ(left.counterpart_pending_id, std::nullopt);
  EXPECT_EQ(left.category_id, std::nullopt);
  EXPECT_TRUE(flags(partner).counterpart_declined);
  // Undo gives the partner its pointer, category and flag back.
  unaccept(b);
  EXPECT_EQ(load(partner).counterpart_pending_id, row);
  EXPECT_EQ(load(partner).category_id, visa_);
  EXPECT_FALSE(flags(partner).counterpart_declined);
}

TEST_F(AcceptTest, TwoQueuedRowsBecomeOneTransferAndComeBackTogether) {
  const std::string a_id = queue({.account_id = checking_, .date = "2024-03-05", .amount = -10000});
  const std::string b_id = queue({.account_id = savings_, .date = "2024-03-06", .amount = 10000,
                                  .payee = "Own transfer"});
  ASSERT_TRUE(*find_transfer_counterpart(db_, a_id));
  const auto before = dump();
  const AcceptedDownload a = accept(a_id);
  EXPECT_TRUE(a.created);
  ASSERT_TRUE(a.counterpart.has_value());
  EXPECT_EQ(a.counterpart->id, b_id);
  EXPECT_EQ(legs(a.transaction_id), (std::vector<std::string>{"Checking -10000 c", "Savings 10000 c"}));
  auto t = ledger::load_transaction(db_, a.transaction_id);
  EXPECT_EQ(t->payee, "Own transfer");
  EXPECT_EQ(ledger::format_date(t->date), "2024-03-05");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE transaction_id IS NOT NULL"), 2);
  unaccept(a);
  EXPECT_EQ(dump(), before);
}

TEST_F(AcceptTest, UndoKeepsFlagsAndTheRecordOfAnItemRecordedBeforeAcceptance) {
  // A phone entry is recorded when it is queued; the user had marked the row new.
  const std::string id = queue({.account_id = checking_, .source = "phone", .category_id = electric_,
                                .counterpart_declined = true, .kept_new = true});
  ASSERT_TRUE(record_imported_id(db_, "phone", id, std::nullopt).ok());
  const auto before = dump();
  const AcceptedDownload a = accept(id);
  unaccept(a);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(flags(id), (PendingFlags{true, true}));
  EXPECT_TRUE(*is_imported(db_, "phone", id));
}

TEST_F(AcceptTest, UndoFailsWithoutChangesWhenTheRegisterMovedOn) {
  const std::string p = entry(checking_, "2024-03-05", -1000, electric_);
  const AcceptedDownload matched = accept(queue({.account_id = checking_, .state = "matched", .match_posting_id = p}));
  ASSERT_TRUE(db_.execute("DELETE FROM postings WHERE id = ?1", p).ok());
  auto failed = unaccept_transaction(db_, matched);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "not found: posting " + p);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids"), 1);

  const AcceptedDownload created = accept(queue({.account_id = checking_, .category_id = electric_}));
  ASSERT_TRUE(ledger::delete_transaction(db_, created.transaction_id).ok());
  failed = unaccept_transaction(db_, created);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "not found: transaction " + created.transaction_id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
}

TEST_F(AcceptTest, AcceptingAnySubsetInAnyOrderThenUndoingLeavesEveryTableAsItWas) {
  std::mt19937 rng(20240305);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns; DELETE FROM imported_ids; DELETE FROM postings; "
                               "DELETE FROM transactions;")
                    .ok());
    // A small register and a queue that matches, pairs and enters.
    std::uniform_int_distribution<int> amount(1, 4);
    std::uniform_int_distribution<int> dayd(1, 9);
    std::vector<std::string> ids;
    const std::vector<std::string> accounts = {checking_, savings_, visa_};
    for (int i = 0; i < 4; ++i) {
      entry(accounts[i % 3], "2024-03-0" + std::to_string(dayd(rng)), -100 * amount(rng), electric_);
    }
    for (int i = 0; i < 7; ++i) {
      const std::string& acct = accounts[rng() % 3];
      const std::int64_t amt = (rng() % 2 ? 100 : -100) * amount(rng);
      const std::string date = "2024-03-0" + std::to_string(dayd(rng));
      QueuedRow r{.account_id = acct, .date = date, .amount = amt, .source = rng() % 4 ? "plaid" : "phone"};
      if (rng() % 3 == 0) r.category_id = electric_;
      r.counterpart_declined = rng() % 5 == 0;
      ids.push_back(queue(r));
      if (r.source == "phone") {
        ASSERT_TRUE(record_imported_id(db_, "phone", ids.back(), std::nullopt).ok());
      }
    }
    for (const std::string& id : ids) {
      PendingTxn row = load(id);
      auto d = ledger::parse_date(row.date);
      auto m = match_cash_pending(db_, row.account_id, *d, row.amount, row.description);
      ASSERT_TRUE(m.ok());
      ASSERT_TRUE(db_.execute("UPDATE pending_txns SET state = ?2, match_posting_id = ?3, match_note = ?4 WHERE id = ?1",
                              id, m->state, m->posting_id, m->note)
                      .ok());
      ASSERT_TRUE(find_transfer_counterpart(db_, id).ok());
    }
    std::shuffle(ids.begin(), ids.end(), rng);
    ids.resize(1 + rng() % ids.size());
    const auto before = dump(false);
    std::vector<AcceptedDownload> done;
    for (const std::string& id : ids) {
      auto a = accept_pending(db_, id);
      if (!a.ok()) {
        // A row taken along as the counterpart of an earlier one is no longer queued.
        EXPECT_EQ(a.error().display(), "not found: pending transaction " + id);
        continue;
      }
      done.push_back(std::move(*a));
    }
    const auto accepted = dump(false);
    for (auto it = done.rbegin(); it != done.rend(); ++it) unaccept(*it);
    EXPECT_EQ(dump(false), before);
    // Redo (accepting the same rows afresh) and undo again: the same.
    std::vector<AcceptedDownload> again;
    for (const AcceptedDownload& a : done) again.push_back(accept(a.pending.id));
    EXPECT_EQ(dump(false).size(), accepted.size());
    for (auto it = again.rbegin(); it != again.rend(); ++it) unaccept(*it);
    EXPECT_EQ(dump(false), before);
  }
}

}  // namespace
}  // namespace tessary::connect
