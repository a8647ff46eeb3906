// The review actions: skip and bring back (matched afresh, or kept new), mark new, separate,
// dismiss and edit, with the pointers of partner rows; and the transfer counterpart finder.
#include "core/connect/review.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/connect/counterpart.h"
#include "tests/core/connect/queue_fixture.h"

namespace tessary::connect {
namespace {

using testing::QueuedRow;
using testing::SeededPicks;
using testing::march_2024;

class ReviewTest : public testing::QueueTest {
 protected:
  // Two waiting rows paired with each other; returns (Checking row, Savings row).
  std::pair<std::string, std::string> pair_rows() {
    const std::string a = queue({.account_id = checking_, .amount = -5000});
    const std::string b = queue({.account_id = savings_, .amount = 5000});
    EXPECT_TRUE(*find_transfer_counterpart(db_, a));
    return {a, b};
  }
};

TEST_F(ReviewTest, SkippedRowsComeBackMatchedAfreshUnlessKeptNew) {
  const std::string p = entry(checking_, "2024-03-05", -1000, electric_);
  const std::string id = queue({.account_id = checking_, .state = "matched", .match_posting_id = p});
  ASSERT_TRUE(skip_pending(db_, {id}, true).ok());
  EXPECT_EQ(load(id).state, "skipped");
  EXPECT_EQ(load(id).match_posting_id, p);
  // Its own former posting is a candidate again.
  ASSERT_TRUE(skip_pending(db_, {id}, false).ok());
  EXPECT_EQ(load(id).state, "matched");
  EXPECT_EQ(load(id).match_posting_id, p);
  // Marked new, skipped, brought back: new with no match, although the matcher would match it.
  ASSERT_TRUE(mark_pending_new(db_, {id}).ok());
  ASSERT_TRUE(skip_pending(db_, {id}, true).ok());
  ASSERT_TRUE(skip_pending(db_, {id}, false).ok());
  EXPECT_EQ(load(id).state, "new");
  EXPECT_EQ(load(id).match_posting_id, std::nullopt);
  EXPECT_EQ(flags(id), (PendingFlags{true, true}));
}

TEST_F(ReviewTest, MissingIdsAndBadDates) {
  EXPECT_TRUE(skip_pending(db_, {"nope"}, true).ok());
  struct Row {
    const char* name;
    Result<void> outcome;
  };
  const std::vector<Row> rows = {
      {"bring back", skip_pending(db_, {"nope"}, false)},
      {"mark new", mark_pending_new(db_, {"nope"})},
      {"separate", separate_pending(db_, "nope")},
      {"dismiss", dismiss_pending(db_, {"nope"})},
      {"edit", update_pending(db_, "nope", std::nullopt, std::nullopt, std::nullopt)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.outcome.ok());
    EXPECT_EQ(r.outcome.error().display(), "not found: pending transaction nope");
  }
  const std::string bad = queue({.account_id = checking_, .date = "2024-13-01", .match_posting_id = "x"});
  auto back = skip_pending(db_, {bad}, false);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().display(), "invalid date '2024-13-01'");
  EXPECT_EQ(load(bad).match_posting_id, std::nullopt);
}

TEST_F(ReviewTest, PartnersAreUnhookedBySkipAndDeclinedByMarkNewAndSeparate) {
  struct Row {
    const char* name;
    std::function<Result<void>(const std::string&)> act;
    bool declined;
  };
  const std::vector<Row> rows = {
      {"skip", [&](const std::string& id) { return skip_pending(db_, {id}, true); }, false},
      {"mark new", [&](const std::string& id) { return mark_pending_new(db_, {id}); }, true},
      {"separate", [&](const std::string& id) { return separate_pending(db_, id); }, true},
      {"dismiss", [&](const std::string& id) { return dismiss_pending(db_, {id}); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns").ok());
    auto [a, b] = pair_rows();
    ASSERT_TRUE(r.act(a).ok());
    const PendingTxn partner = load(b);
    EXPECT_EQ(partner.counterpart_pending_id, std::nullopt);
    EXPECT_EQ(partner.match_note, std::nullopt);
    EXPECT_EQ(flags(b).counterpart_declined, r.declined);
  }
}

TEST_F(ReviewTest, SeparateKeepsAMatchNoteAndAChosenCategory) {
  auto [a, b] = pair_rows();
  ASSERT_TRUE(separate_pending(db_, a).ok());
  EXPECT_EQ(load(a).category_id, std::nullopt);   // it was the partner's account
  EXPECT_EQ(load(a).match_note, std::nullopt);    // the note was the pairing's
  EXPECT_EQ(load(b).category_id, std::nullopt);   // declined: the category was a's account
  EXPECT_FALSE(*find_transfer_counterpart(db_, a));
  EXPECT_FALSE(*find_transfer_counterpart(db_, b));

  const std::string posted = entry(savings_, "2024-03-04", 7000, salary_);
  const std::string c = queue({.account_id = checking_, .category_id = electric_, .match_posting_id = "m",
                               .match_note = "your entry 3/4", .counterpart_posting_id = posted});
  ASSERT_TRUE(separate_pending(db_, c).ok());
  EXPECT_EQ(load(c).category_id, electric_);
  EXPECT_EQ(load(c).match_note, "your entry 3/4");
}

TEST_F(ReviewTest, EditsTrimTextsAndSeparateOnlyForAnotherCategory) {
  struct Row {
    const char* name;
    bool use_own;       // the category it already has
    bool use_partner;   // the partner's account
    bool separated;
  };
  const std::vector<Row> rows = {
      {"same category", true, false, false},
      {"partner's account", false, true, false},
      {"another category", false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns").ok());
    auto [a, b] = pair_rows();
    const std::string cat = r.use_own || r.use_partner ? savings_ : electric_;
    ASSERT_TRUE(update_pending(db_, a, std::string("  Me  "), cat, std::string("   ")).ok());
    const PendingTxn row = load(a);
    EXPECT_EQ(row.payee, "Me");
    EXPECT_EQ(row.memo, std::nullopt);
    EXPECT_EQ(row.category_id, cat);
    EXPECT_EQ(row.counterpart_pending_id.has_value(), !r.separated);
    EXPECT_EQ(flags(a).counterpart_declined, r.separated);
  }
  auto [a, b] = pair_rows();
  const PendingTxn before = load(a);
  auto refused = update_pending(db_, a, std::string("X"), std::string("no-such-account"), std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().is_db());
  EXPECT_EQ(load(a), before);
}

TEST_F(ReviewTest, DismissRecordsTheItemWithoutAnEntry) {
  const std::string id = queue({.account_id = checking_, .native_id = "n-7"});
  ASSERT_TRUE(dismiss_pending(db_, {id}).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_txns"), 0);
  EXPECT_TRUE(*is_imported(db_, "plaid", "n-7"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM imported_ids WHERE transaction_id IS NULL"), 1);
}

// ---- the counterpart finder ----

class CounterpartTest : public testing::QueueTest {};

TEST_F(CounterpartTest, EligibilityWindowShapeAndCurrency) {
  const std::string euro = account("Euro", AccountKind::Checking, "EUR");
  struct Row {
    const char* name;
    QueuedRow row;
    std::function<void()> setup;
    bool found;
  };
  const std::vector<Row> rows = {
      {"register entry 4 days away", {.account_id = checking_, .amount = -5000},
       [&] { entry(savings_, "2024-03-01", 5000, salary_); }, true},
      {"5 days away", {.account_id = checking_, .amount = -5000}, [&] { entry(savings_, "2024-02-29", 5000, salary_); },
       false},
      {"same sign", {.account_id = checking_, .amount = -5000}, [&] { entry(savings_, "2024-03-05", -5000, salary_); },
       false},
      {"already a transfer", {.account_id = checking_, .amount = -5000},
       [&] { entry(savings_, "2024-03-05", 5000, visa_); }, false},
      {"three postings", {.account_id = checking_, .amount = -5000},
       [&] { insert(record(day(2024, 3, 5), {leg(savings_, 5000), leg(salary_, -4000), leg(electric_, -1000)})); },
       false},
      {"other currency", {.account_id = checking_, .amount = -5000}, [&] { entry(euro, "2024-03-05", 5000, salary_); },
       false},
      {"matched row", {.account_id = checking_, .amount = -5000, .state = "matched"},
       [&] { entry(savings_, "2024-03-05", 5000, salary_); }, false},
      {"zero amount", {.account_id = checking_, .amount = 0}, [&] { entry(savings_, "2024-03-05", 0, salary_); }, false},
      {"declined", {.account_id = checking_, .amount = -5000, .counterpart_declined = true},
       [&] { entry(savings_, "2024-03-05", 5000, salary_); }, false},
      {"declined waiting row", {.account_id = checking_, .amount = -5000},
       [&] { queue({.account_id = savings_, .amount = 5000, .counterpart_declined = true}); }, false},
      {"waiting row", {.account_id = checking_, .amount = -5000},
       [&] { queue({.account_id = savings_, .date = "2024-03-09", .amount = 5000}); }, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns; DELETE FROM postings; DELETE FROM transactions;").ok());
    r.setup();
    EXPECT_EQ(*find_transfer_counterpart(db_, queue(r.row)), r.found);
  }
}

TEST_F(CounterpartTest, RegisterFirstEarlierTieNotesAndSymmetry) {
  const std::string early = entry(savings_, "2024-03-04", 5000, salary_, std::string("Payroll"));
  entry(savings_, "2024-03-06", 5000, salary_);
  const std::string waiting = queue({.account_id = savings_, .date = "2024-03-05", .amount = 5000});
  const std::string id = queue({.account_id = checking_, .amount = -5000, .description = "ONLINE TRANSFER"});
  ASSERT_TRUE(*find_transfer_counterpart(db_, id));
  PendingTxn row = load(id);
  EXPECT_EQ(row.counterpart_posting_id, early);
  EXPECT_EQ(row.category_id, savings_);
  EXPECT_EQ(row.match_note,
            "looks like the other side of your 3/4 entry in Savings (Payroll) \xC2\xB7 accepting joins them into one "
            "transfer");
  EXPECT_EQ(load(waiting).counterpart_pending_id, std::nullopt);

  ASSERT_TRUE(db_.exec_batch("DELETE FROM pending_txns; DELETE FROM postings; DELETE FROM transactions;").ok());
  const std::string a = queue({.account_id = checking_, .amount = -5000});
  const std::string b = queue({.account_id = savings_, .date = "2024-03-04", .amount = 5000});
  ASSERT_TRUE(*find_transfer_counterpart(db_, a));
  EXPECT_EQ(load(a).match_note,
            "looks like the other side of the 3/4 download waiting in Savings \xC2\xB7 accepting either joins them into "
            "one transfer");
  EXPECT_EQ(load(b).match_note,
            "looks like the other side of the 3/5 download waiting in Checking \xC2\xB7 accepting either joins them "
            "into one transfer");
  EXPECT_EQ(load(b).category_id, checking_);
  EXPECT_FALSE(*find_transfer_counterpart(db_, a));
  EXPECT_FALSE(*find_transfer_counterpart(db_, b));
}

TEST_F(CounterpartTest, BankMasksOfTheOtherAccountsLinksLeadTheNote) {
  // The row's text names only the last digits of the account the entry is in; whether the note
  // says so depends on the masks the bank links reported for that account.
  struct Link {
    std::string account_id;
    std::optional<std::string> mask;
  };
  struct Row {
    const char* name;
    std::vector<Link> links;
    bool looks_like;
  };
  const std::vector<Row> rows = {
      {"no link", {}, false},
      {"the entry's account's mask", {{savings_, "4321"}}, true},
      {"its second link's mask", {{savings_, std::nullopt}, {savings_, "9876"}, {savings_, "4321"}}, true},
      {"a mask without a value", {{savings_, std::nullopt}}, false},
      {"another account's mask", {{visa_, "4321"}, {checking_, "4321"}}, false},
      {"a mask of 3 digits", {{savings_, "321"}}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(
        db_.exec_batch("DELETE FROM pending_txns; DELETE FROM postings; DELETE FROM transactions; DELETE FROM link_accounts;")
            .ok());
    int n = 0;
    for (const Link& l : r.links) {
      ASSERT_TRUE(db_.execute("INSERT INTO link_accounts (source, item_label, source_account_id, name, mask, account_id, "
                              "enabled) VALUES ('plaid', 'Bank', ?1, 'Account', ?2, ?3, 1)",
                              "acct-" + std::to_string(++n), l.mask, l.account_id)
                      .ok());
    }
    entry(savings_, "2024-03-05", 5000, salary_);
    const std::string id = queue({.account_id = checking_, .amount = -5000, .description = "ACH DEBIT 4321"});
    ASSERT_TRUE(*find_transfer_counterpart(db_, id));
    const std::string lead =
        r.looks_like ? "looks like the other side of" : "same amount the other way, probably the other side of";
    EXPECT_EQ(load(id).match_note,
              lead + " your 3/5 entry in Savings \xC2\xB7 accepting joins them into one transfer");
  }
}

TEST(MentionsTransfer, WordsNamePiecesAndMasks) {
  struct Row {
    const char* text;
    const char* account;
    std::vector<std::string> masks;
    bool mentions;
  };
  const std::vector<Row> rows = {
      {"AUTOPAY 123", "Visa", {}, true},
      {"Thank You", "Visa", {}, true},
      {"ACH 4321 DEBIT", "Card", {"4321"}, true},
      {"ACH 321 DEBIT", "Card", {"321"}, false},
      {"CITY GAS", "Gas Card", {}, false},
      {"PAY SAPPHIRE", "Chase Sapphire", {}, true},
      {"SPAREN ÜBERWEISUNG", "Überweisung Konto", {}, true},
      {"GROCERY", "Savings", {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(mentions_transfer(r.text, r.account, r.masks), r.mentions);
  }
}

// The register side is found by walking the window's days; a search that looks the amount up
// status by status in every account must choose the same posting on a busy little ledger.
TEST_F(CounterpartTest, WindowWalkChoosesWhatAnAmountLookUpChooses) {
  const std::string by_amount =
      "SELECT po.id FROM postings po INDEXED BY postings_account_status_amount "
      "JOIN accounts a ON a.id = po.account_id JOIN transactions t ON t.id = po.transaction_id "
      "WHERE po.account_id <> ?1 AND a.kind NOT IN ('income', 'expense', 'equity') AND a.currency = 'USD' "
      "AND po.status IN ('', 'c', 'R') AND po.amount = ?2 AND po.date BETWEEN date(?3, '-4 days') AND "
      "date(?3, '+4 days') "
      "AND (SELECT COUNT(*) FROM postings x WHERE x.transaction_id = po.transaction_id) = 2 "
      "AND EXISTS (SELECT 1 FROM postings o JOIN accounts oa ON oa.id = o.account_id "
      "  WHERE o.transaction_id = po.transaction_id AND o.id <> po.id AND oa.kind IN ('income', 'expense')) "
      "AND NOT EXISTS (SELECT 1 FROM pending_txns q WHERE q.counterpart_posting_id = po.id "
      "  OR q.match_posting_id = po.id) "
      "ORDER BY abs(julianday(po.date) - julianday(?3)), po.date, po.account_id, po.id LIMIT 1";
  const std::string euro = account("Euro", AccountKind::Checking, "EUR");
  const std::vector<std::string> sides = {savings_, visa_, euro, checking_};
  const std::vector<std::string> others = {salary_, electric_, visa_};
  const std::vector<ledger::ClearedStatus> statuses = {ledger::ClearedStatus::None, ledger::ClearedStatus::Cleared,
                                                       ledger::ClearedStatus::Reconciled};
  SeededPicks next{7};
  const auto day = march_2024;
  for (int i = 0; i < 160; ++i) {
    const std::string& side = sides[next(sides.size())];
    const std::string& other = others[next(others.size())];
    if (side == other) continue;
    entry(side, day(next(28)), 1000 * (1 + static_cast<std::int64_t>(next(3))), other, std::nullopt,
          statuses[next(statuses.size())]);
  }
  std::vector<std::string> rows;
  for (int i = 0; i < 60; ++i) {
    const std::string& account_id = i % 3 == 0 ? savings_ : checking_;
    rows.push_back(queue({.account_id = account_id, .date = day(next(28)),
                          .amount = -1000 * (1 + static_cast<std::int64_t>(next(3)))}));
  }
  int proposed = 0;
  for (const std::string& id : rows) {
    const PendingTxn row = load(id);
    if (row.counterpart_pending_id) continue;
    auto expected = db_.query_opt(by_amount, db::read_text0, row.account_id, -row.amount, row.date);
    ASSERT_TRUE(expected.ok()) << expected.error().display();
    auto found = find_transfer_counterpart(db_, id);
    ASSERT_TRUE(found.ok()) << found.error().display();
    EXPECT_EQ(load(id).counterpart_posting_id, *expected) << row.date << " " << row.amount;
    if (*expected) ++proposed;
  }
  EXPECT_GT(proposed, 10);
}

}  // namespace
}  // namespace tessary::connect
