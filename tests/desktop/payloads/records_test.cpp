// The generic record writer (a record's field list written in order, nested records and lists of
// them, null for what is absent, enumerations by name, doubles in their shortest form) and the
// refusal of a key given twice in a command's arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "apps/desktop/payloads/json.h"
#include "apps/desktop/payloads/schedules.h"

namespace tessary::payloads {

// A leg: the nested record of the fixture below.
struct TestLeg {
  std::string account_id;
  std::int64_t amount = 0;
  std::optional<std::string> memo;
  bool operator==(const TestLeg&) const = default;
};

// A record of every written form that has a reader too, so that one shape serves both ways.
struct TestEntry {
  std::string id;
  Date date;
  ledger::AccountKind kind = ledger::AccountKind::Checking;
  schedule::Frequency every = schedule::Frequency::Monthly;
  double rate = 0;
  std::optional<double> share;
  TestLeg main;
  std::optional<TestLeg> extra;
  std::vector<TestLeg> legs;
  std::vector<std::string> tags;
  std::optional<Date> until;
  bool operator==(const TestEntry&) const = default;
};

template <>
struct RecordTraits<TestLeg> {
  static const RecordShape<TestLeg>& shape() {
    static const RecordShape<TestLeg> s{
        "TestLeg",
        {field("account_id", &TestLeg::account_id), field("amount", &TestLeg::amount), field("memo", &TestLeg::memo)}};
    return s;
  }
};

template <>
struct RecordTraits<TestEntry> {
  static const RecordShape<TestEntry>& shape() {
    using E = TestEntry;
    static const RecordShape<E> s{
        "TestEntry",
        {field("id", &E::id), field("date", &E::date), field("kind", &E::kind), field("every", &E::every),
         field("rate", &E::rate), field("share", &E::share), field("main", &E::main), field("extra", &E::extra),
         field("legs", &E::legs), field("tags", &E::tags), field("until", &E::until)}};
    return s;
  }
};

namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)}; }

TestEntry full_entry() {
  TestEntry e;
  e.id = "t-1";
  e.date = ymd(2024, 2, 29);
  e.kind = ledger::AccountKind::Savings;
  e.every = schedule::Frequency::Fourweekly;
  e.rate = 0.925;
  e.share = 0.5;
  e.main = {"a-1", -1, "rent \"May\""};
  e.extra = TestLeg{"a-2", 0, std::nullopt};
  e.legs = {{"c-1", 1250, std::nullopt}, {"c-2", -7, "tip"}};
  e.tags = {"x", "café"};
  e.until = ymd(2030, 12, 31);
  return e;
}

TEST(RecordWriter, WritesTheFieldListInOrder) {
  struct Row {
    const char* name;
    TestEntry entry;
    std::string want;
  };
  TestEntry bare = full_entry();
  bare.share.reset();
  bare.extra.reset();
  bare.legs.clear();
  bare.tags.clear();
  bare.until.reset();
  bare.main.memo.reset();
  TestEntry odd_numbers = bare;
  odd_numbers.rate = 2.0;
  odd_numbers.share = std::numeric_limits<double>::infinity();
  TestEntry not_a_number = bare;
  not_a_number.rate = std::nan("");
  not_a_number.share = 1.0 / 3.0;
  const Row rows[] = {
      {"every field present", full_entry(),
       R"({"id":"t-1","date":"2024-02-29","kind":"savings","every":"fourweekly","rate":0.925,"share":0.5,)"
       R"("main":{"account_id":"a-1","amount":-1,"memo":"rent \"May\""},)"
       R"("extra":{"account_id":"a-2","amount":0,"memo":null},)"
       R"("legs":[{"account_id":"c-1","amount":1250,"memo":null},{"account_id":"c-2","amount":-7,"memo":"tip"}],)"
       R"("tags":["x","café"],"until":"2030-12-31"})"},
      {"absent values are null and empty lists are []", bare,
       R"({"id":"t-1","date":"2024-02-29","kind":"savings","every":"fourweekly","rate":0.925,"share":null,)"
       R"("main":{"account_id":"a-1","amount":-1,"memo":null},"extra":null,"legs":[],"tags":[],"until":null})"},
      {"a whole double keeps its point; infinity is null", odd_numbers,
       R"({"id":"t-1","date":"2024-02-29","kind":"savings","every":"fourweekly","rate":2.0,"share":null,)"
       R"("main":{"account_id":"a-1","amount":-1,"memo":null},"extra":null,"legs":[],"tags":[],"until":null})"},
      {"not a number is null; a third in its shortest form", not_a_number,
       R"({"id":"t-1","date":"2024-02-29","kind":"savings","every":"fourweekly","rate":null,)"
       R"("share":0.3333333333333333,"main":{"account_id":"a-1","amount":-1,"memo":null},"extra":null,"legs":[],)"
       R"("tags":[],"until":null})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto text = write(write_record(row.entry));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, row.want);
  }
}

TEST(RecordWriter, ListsOfRecordsAreArraysInOrder) {
  const std::vector<TestLeg> legs = {{"b", 2, std::nullopt}, {"a", 1, "m"}};
  EXPECT_EQ(*write(write_records(legs)),
            R"([{"account_id":"b","amount":2,"memo":null},{"account_id":"a","amount":1,"memo":"m"}])");
  EXPECT_EQ(*write(write_records(std::vector<TestLeg>{})), "[]");
}

TEST(RecordWriter, WhatOneShapeWritesItReadsBack) {
  TestEntry bare = full_entry();
  bare.share.reset();
  bare.extra.reset();
  bare.legs.clear();
  for (const TestEntry& entry : {full_entry(), bare}) {
    auto text = write(write_record(entry));
    ASSERT_TRUE(text.ok());
    auto back = read_record(RecordTraits<TestEntry>::shape(), InJson::parse(*text));
    ASSERT_TRUE(back.ok()) << back.error().display();
    EXPECT_EQ(*back, entry) << *text;
  }
}

TEST(RecordWriter, ComputedFieldsTakeTheFormOfTheirValue) {
  // out(): a field that is no member, written in its place in the list.
  using L = TestLeg;
  const RecordShape<L> shape{
      "Flat",
      {field("account_id", &L::account_id), out<L>("negated", [](const L& l) { return -l.amount; }),
       out<L>("has_memo", [](const L& l) { return l.memo.has_value(); }), field("memo", &L::memo)}};
  EXPECT_EQ(*write(write_record(shape, L{"a", 5, std::nullopt})),
            R"({"account_id":"a","negated":-5,"has_memo":false,"memo":null})");
}

// ---- a key given twice ----

Payload payload_of(const char* text) {
  auto parsed = parse_payload(text);
  EXPECT_TRUE(parsed.ok());
  return parsed.ok() ? *parsed : Payload();
}

TEST(RepeatedKeys, TheArgumentThatHoldsOneIsRefused) {
  struct Row {
    const char* name;
    const char* payload;
    const char* key;   // the argument read, as a TestLeg record ("input") or a text (others)
    const char* want;  // the whole failure text, or nullptr when it reads
  };
  const Row rows[] = {
      {"argument key given twice", R"({"name":"a","name":"b"})", "name",
       "invalid args `name` for command `cmd`: duplicate field `name`"},
      {"record field given twice", R"({"input":{"account_id":"a","amount":1,"amount":2}})", "input",
       "invalid args `input` for command `cmd`: duplicate field `amount`"},
      {"even with equal values", R"({"input":{"account_id":"a","account_id":"a","amount":1}})", "input",
       "invalid args `input` for command `cmd`: duplicate field `account_id`"},
      {"unknown member given twice", R"({"input":{"account_id":"a","amount":1,"x":1,"x":2}})", "input",
       "invalid args `input` for command `cmd`: duplicate field `x`"},
      {"inside a record nested in the argument", R"({"input":{"account_id":"a","amount":1,"memo":{"k":1,"k":2}}})",
       "input", "invalid args `input` for command `cmd`: duplicate field `k`"},
      {"the first repeat in the text is named", R"({"input":{"memo":"m","memo":"n","amount":1,"amount":2}})",
       "input", "invalid args `input` for command `cmd`: duplicate field `memo`"},
      {"another argument's repeat does not matter", R"({"name":"a","other":{"k":1,"k":2}})", "name", nullptr},
      {"keys differing by case are not repeats", R"({"name":"a","Name":"b"})", "name", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Payload payload = payload_of(row.payload);
    Args args("cmd", payload);
    auto text_of = [](const auto& r) { return r.ok() ? std::string("ok") : r.error().display(); };
    const std::string got = std::string(row.key) == "input" ? text_of(args.record<TestLeg>("input"))
                                                            : text_of(args.text(row.key));
    EXPECT_EQ(got, row.want == nullptr ? "ok" : row.want);
  }
}

TEST(RepeatedKeys, TheWindowsMessageCountsOnlyItsArguments) {
  // The window's message carries the arguments under "args"; its own keys are the page's.
  auto noted = json_text::parse_noting_repeats(
      R"({"command":"x","command":"y","args":{"name":"a","memo":"b","memo":"c"}})");
  ASSERT_TRUE(noted.ok());
  const Payload payload = payload_within(*noted, {"args"});
  Args args("cmd", payload);
  EXPECT_EQ(*args.text("name"), "a");
  EXPECT_EQ(args.text("memo").error().display(), "invalid args `memo` for command `cmd`: duplicate field `memo`");

  auto bare = json_text::parse_noting_repeats(R"({"command":"x"})");
  ASSERT_TRUE(bare.ok());
  const Payload none = payload_within(*bare, {"args"});
  EXPECT_EQ(std::get<InJson>(none), InJson::object());
}

TEST(RepeatedKeys, UnreadableTextKeepsTheReadersWords) {
  auto parsed = parse_payload(R"({"name":)");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().text().rfind("[json.exception.parse_error.101]", 0), 0u) << parsed.error().text();
}

}  // namespace
}  // namespace tessary::payloads
