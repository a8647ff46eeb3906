// Result writing and argument reading: the JSON forms the page relies on.
#include "apps/desktop/payloads/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace tessary::payloads {

// A small record of every field rule, to read through the record framework.
struct Sample {
  std::string account_id;           // required text
  std::int64_t amount = 0;          // required integer
  std::optional<std::string> memo;  // optional
  bool cleared = false;             // defaulted to false
  ledger::AccountKind kind = ledger::AccountKind::Asset;  // defaulted to "checking"
};

enum class Order { Auto, DayFirst, MonthFirst };  // a second enumeration, of three names
template <>
struct EnumNames<Order> {
  static constexpr std::string_view type = "Order";
  static constexpr std::array<std::string_view, 3> names = {"auto", "dayfirst", "monthfirst"};
};

template <>
struct RecordTraits<Sample> {
  static const RecordShape<Sample>& shape() {
    static const RecordShape<Sample> s{
        "Sample",
        {field("account_id", &Sample::account_id), field("amount", &Sample::amount), field("memo", &Sample::memo),
         field_or("cleared", &Sample::cleared, false),
         field_or("kind", &Sample::kind, ledger::AccountKind::Checking)}};
    return s;
  }
};

// Records of every written form, to compare writing straight to text with writing through Json.
struct Leaf {
  std::string label;
  std::optional<std::int64_t> n;
};
struct Awkward {
  std::string text;
  std::optional<std::string> maybe;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  std::uint32_t u32 = 0;
  int small = 0;
  double number = 0.0;
  bool flag = false;
  std::optional<Date> when;
  std::vector<std::string> tags;
  std::map<std::string, std::string> named;
  Order order = Order::Auto;
  ledger::AccountKind kind = ledger::AccountKind::Checking;
  std::vector<Leaf> leaves;
  std::optional<Leaf> leaf;
  std::vector<std::optional<double>> maybe_numbers;
  std::vector<std::vector<Leaf>> nested;
};

template <>
struct RecordTraits<Leaf> {
  static const RecordShape<Leaf>& shape() {
    static const RecordShape<Leaf> s{"Leaf", {field("label", &Leaf::label), field("n", &Leaf::n)}};
    return s;
  }
};

template <>
struct RecordTraits<Awkward> {
  static const RecordShape<Awkward>& shape() {
    using A = Awkward;
    // A field with a form of its own and no text writer: it goes through its Json writer.
    FieldShape<A> own;
    own.name = "own";
    own.write = [](Json& obj, const A& a) {
      if (a.flag) put(obj, "own", a.text + "!");
    };
    static const RecordShape<A> s{
        "Awkward",
        {field("text", &A::text), field("maybe", &A::maybe), field("i64", &A::i64), field("u64", &A::u64),
         field("u32", &A::u32), field("small", &A::small), field("number", &A::number), field("flag", &A::flag),
         field("when", &A::when), field("tags", &A::tags), field("named", &A::named), field("order", &A::order),
         field("kind", &A::kind), field("leaves", &A::leaves), field("leaf", &A::leaf),
         field("maybe_numbers", &A::maybe_numbers), field("nested", &A::nested),
         out<A>("other", [](const A& a) { return a.flag ? split_kind_category(a.text) : split_kind_none(); }),
         out<A>("count", [](const A& a) { return static_cast<std::uint64_t>(a.leaves.size()); }), std::move(own)}};
    return s;
  }
};

namespace {

TEST(PayloadWriter, WritesCompactOrderedFields) {
  Json obj = Json::object();
  put(obj, "zeta", std::string("first"));
  put(obj, "alpha", std::int64_t{-1});
  put(obj, "zero", 0);
  put(obj, "half", 0.5);
  put(obj, "whole", 2.0);
  put(obj, "inf", std::numeric_limits<double>::infinity());
  put(obj, "nan", std::nan(""));
  put(obj, "memo", std::optional<std::string>());
  put(obj, "when", std::optional<Date>(Date{std::chrono::year(2024), std::chrono::month(2), std::chrono::day(9)}));
  put(obj, "no_date", std::optional<Date>());
  put(obj, "tags", std::vector<std::string>{});
  put(obj, "kind", ledger::AccountKind::Savings);
  put(obj, "status", ledger::ClearedStatus::Reconciled);
  put(obj, "flag", true);
  auto text = write(obj);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            R"({"zeta":"first","alpha":-1,"zero":0,"half":0.5,"whole":2.0,"inf":null,"nan":null,"memo":null,)"
            R"("when":"2024-02-09","no_date":null,"tags":[],"kind":"savings","status":"Reconciled","flag":true})");
}

TEST(PayloadWriter, SharedEnumerationForms) {
  Json obj = Json::object();
  put(obj, "other", split_kind_none());
  put(obj, "category", split_kind_category("Food:Groceries"));
  put(obj, "transfer", split_kind_transfer("Savings"));
  put(obj, "split", split_kind_split(3));
  put(obj, "mix", mix_value(6000, 3000, 1000, 0));
  put(obj, "dates", Order::DayFirst);
  put(obj, "cleared", ledger::ClearedStatus::Cleared);
  put(obj, "open", ledger::ClearedStatus::None);
  auto text = write(obj);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            R"({"other":"None","category":{"Category":"Food:Groceries"},"transfer":{"Transfer":"Savings"},)"
            R"("split":{"Split":3},"mix":{"stocks_bps":6000,"bonds_bps":3000,"cash_bps":1000,"other_bps":0},)"
            R"("dates":"dayfirst","cleared":"Cleared","open":"None"})");
}

TEST(PayloadWriter, EscapesOnlyWhatJsonNeeds) {
  struct Row {
    const char* name;
    std::string text;
    std::string want;
  };
  const Row rows[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"slash", "a/b", R"("a/b")"},
      {"accents and euro", "café €", "\"café €\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto text = write(Json(row.text));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, row.want);
  }
  EXPECT_FALSE(write(Json(std::string("\xff"))).ok());  // not UTF-8: the writer's failure
}

// The writer has its own path for plain texts, keys and integers; on anything the library also
// writes, the text is the library's, byte for byte, and a text that is not UTF-8 is refused or
// replaced the same way.
TEST(PayloadWriter, WritesWhatTheLibraryWrites) {
  const std::string texts[] = {"",
                               "plain ASCII, with spaces ~ and {braces}",
                               std::string("DEL \x7f kept"),
                               "quote \" and backslash \\",
                               std::string("nul \0 and \x1f", 11),
                               "tab\tline\n",
                               "café €",
                               std::string("bad \xff byte"),
                               std::string("cut \xc3")};
  Json list = Json::array();
  Json keyed = Json::object();
  for (const std::string& text : texts) {
    list.push_back(text);
    keyed[text] = text;
  }
  Json value = Json::object();
  value["texts"] = list;
  value["keyed"] = keyed;
  value["numbers"] = Json::array({std::int64_t{0}, std::int64_t{-1}, INT64_MIN, INT64_MAX, UINT64_MAX});
  value["flags"] = Json::array({true, false, nullptr});
  value["empty"] = Json::object();
  value["none"] = Json::array();
  auto replaced = write(value, BadUtf8::Replace);
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(*replaced, value.dump(-1, ' ', false, Json::error_handler_t::replace));

  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Json one = Json::array({text, Json::object({{text, 1}})});
    std::string library;
    try {
      library = one.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
      library = e.what();
    }
    auto ours = write(one);
    EXPECT_EQ(ours.ok() ? *ours : ours.error().display(), library);
  }
}

// Plain texts are checked eight bytes at a time: every byte value, at every place of a word and
// of the tail after the last whole word, in a text shorter than a word, in a short text and in one
// too long for the one-append path, as a value and as a key, must give the library's bytes or its
// failure.
TEST(PayloadWriter, EveryByteAtEveryPlaceAsTheLibraryWritesIt) {
  const auto library = [](const Json& value, Json::error_handler_t handler) {
    try {
      return value.dump(-1, ' ', false, handler);
    } catch (const nlohmann::json::exception& e) {
      return std::string(e.what());
    }
  };
  for (const std::size_t length : {std::size_t{5}, std::size_t{19}, std::size_t{200}}) {
    for (std::size_t at = 0; at < std::min<std::size_t>(length, 19); ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        // Neighbours one off the special bytes, where a carry between lanes would show.
        if (at + 1 < length) text[at + 1] = '!';
        if (at > 0) text[at - 1] = ']';
        const Json one = Json::array({text, Json::object({{text, 1}})});
        for (BadUtf8 mode : {BadUtf8::Refuse, BadUtf8::Replace}) {
          const auto handler = mode == BadUtf8::Refuse ? Json::error_handler_t::strict : Json::error_handler_t::replace;
          auto ours = write(one, mode);
          ASSERT_EQ(ours.ok() ? *ours : ours.error().display(), library(one, handler))
              << "length " << length << ", byte " << byte << " at " << at;
        }
      }
    }
  }
}

// Dates are written without the formatted print; the text must stay format_date()'s, also for
// the years it pads and those outside four digits.
TEST(PayloadWriter, DatesAsFormatDateWritesThem) {
  using std::chrono::day;
  using std::chrono::month;
  using std::chrono::year;
  const Date dates[] = {Date{year(2024), month(2), day(29)}, Date{year(1999), month(12), day(31)},
                        Date{year(0), month(1), day(1)},     Date{year(7), month(10), day(9)},
                        Date{year(9999), month(12), day(31)}, Date{year(10000), month(1), day(1)},
                        Date{year(-1), month(6), day(15)},   Date{year(2023), month(2), day(30)}};
  for (const Date& date : dates) {
    const std::string want = "\"" + ledger::format_date(date) + "\"";
    SCOPED_TRACE(want);
    TextWriter w(BadUtf8::Refuse);
    emit(w, date);
    EXPECT_EQ(w.take(), want);
  }
}

// Records go straight to text; the bytes (or the failure) must be those of the Json path, in
// both ways of handling text that is not UTF-8.
TEST(PayloadWriter, RecordsStraightToTextMatchTheJsonPath) {
  const Date leap{std::chrono::year(2024), std::chrono::month(2), std::chrono::day(29)};
  struct Row {
    const char* name;
    Awkward record;
  };
  std::vector<Row> rows;
  rows.push_back({"all defaults, absent optionals as null", Awkward{}});
  {
    Awkward a;
    a.text = "quote \" backslash \\ slash / tab\t nl\n";
    a.maybe = std::string("nul \0 and \x1f and DEL \x7f", 21);
    a.tags = {"", "{braces}", "\b\f\r"};
    a.named = {{"key \"quoted\"", "value\\"}, {"", ""}};
    a.flag = true;
    rows.push_back({"escapes in texts, tags, keys and an own-form field", a});
  }
  {
    Awkward a;
    a.text = "café € 𝄞 日本";
    a.maybe = "ü";
    a.named = {{"clé", "ß"}};
    a.leaves = {{"naïve", 1}};
    rows.push_back({"non-ASCII", a});
  }
  {
    Awkward a;
    a.text = "bad \xff byte";
    rows.push_back({"bad UTF-8 in a text", a});
  }
  {
    Awkward a;
    a.maybe = std::string("cut \xc3");
    a.tags = {"fine", "\xe2\x82"};
    rows.push_back({"bad UTF-8: a cut sequence, an optional, a list", a});
  }
  {
    Awkward a;
    a.named = {{"bad \xc0\xaf key", "ok"}};
    rows.push_back({"bad UTF-8 in a key", a});
  }
  {
    Awkward a;
    a.leaves = {{"ok", 1}, {"bad \xed\xa0\x80 surrogate", std::nullopt}};
    a.flag = true;  // the own-form field after the failure is never reached
    rows.push_back({"bad UTF-8 in a nested record", a});
  }
  {
    Awkward a;
    a.i64 = INT64_MIN;
    a.u64 = UINT64_MAX;
    a.u32 = UINT32_MAX;
    a.small = INT32_MIN;
    a.number = -2.5e300;
    a.leaves = {{"max", INT64_MAX}, {"min", INT64_MIN}, {"zero", 0}};
    rows.push_back({"integer limits and a huge double", a});
  }
  {
    Awkward a;
    a.i64 = INT64_MAX;
    a.small = INT32_MAX;
    a.number = std::numeric_limits<double>::quiet_NaN();
    a.maybe_numbers = {std::numeric_limits<double>::infinity(), std::nullopt, 1e-7, 3.0, 0.1, -0.0};
    rows.push_back({"non-finite numbers as null, doubles in number form", a});
  }
  {
    Awkward a;
    a.when = leap;
    a.order = Order::MonthFirst;
    a.kind = ledger::AccountKind::Equity;
    a.leaf = Leaf{"one", std::nullopt};
    a.nested = {{}, {{"a", 1}, {"b", std::nullopt}}, {}};
    a.leaves = {{}, {}};
    rows.push_back({"dates, enumerations, nested lists and empty lists", a});
  }

  const auto either = [](const Result<std::string>& r) { return r.ok() ? *r : "failure: " + r.error().display(); };
  for (BadUtf8 mode : {BadUtf8::Refuse, BadUtf8::Replace}) {
    const char* mode_name = mode == BadUtf8::Refuse ? "refuse" : "replace";
    std::vector<Awkward> all;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", " + mode_name);
      EXPECT_EQ(either(write(row.record, mode)), either(write(write_record(row.record), mode)));
      all.push_back(row.record);
    }
    SCOPED_TRACE(std::string("the list of all rows, ") + mode_name);
    EXPECT_EQ(either(write(all, mode)), either(write(write_records(all), mode)));
    EXPECT_EQ(either(write(std::vector<Awkward>{}, mode)), "[]");
  }
  // The comparison above holds only if the Json path is right: one row pinned in full.
  Awkward pinned;
  pinned.leaves = {{"x", std::nullopt}};
  pinned.maybe_numbers = {std::nullopt};
  EXPECT_EQ(either(write(pinned)),
            R"({"text":"","maybe":null,"i64":0,"u64":0,"u32":0,"small":0,"number":0.0,"flag":false,"when":null,)"
            R"("tags":[],"named":{},"order":"auto","kind":"checking","leaves":[{"label":"x","n":null}],)"
            R"("leaf":null,"maybe_numbers":[null],"nested":[],"other":"None","count":1})");
}

TEST(PayloadWriter, FloatsReadBackExactly) {
  for (double x : {0.1, 1.0 / 3.0, 1e-7, 123456789.125, -2.5e300}) {
    SCOPED_TRACE(x);
    auto text = write(Json(x));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(std::stod(*text), x);
  }
}

// ---- plain argument kinds ----

InJson parse(const char* text) { return InJson::parse(text); }

TEST(ArgReader, KindsAcceptAndRefuse) {
  const Payload payload = parse(R"({
    "accountId": 7, "name": "x", "offset": 1.0, "big": 9223372036854775808, "neg": -1,
    "limit": 25, "flag": "true", "on": true, "ids": ["a", 2], "list": ["a", "b"], "nothing": null,
    "wide": 2147483648, "whole": 4294967295
  })");
  Args a("cmd", payload);
  auto err = [](const auto& r) { return r.ok() ? std::string("ok") : r.error().display(); };
  const std::string frame = "invalid args `";
  EXPECT_EQ(err(a.text("accountId")), frame + "accountId` for command `cmd`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(err(a.i64("offset")), frame + "offset` for command `cmd`: invalid type: floating point `1.0`, expected i64");
  EXPECT_EQ(err(a.i64("big")), frame + "big` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(err(a.u32("neg")), frame + "neg` for command `cmd`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(err(a.i32("wide")), frame + "wide` for command `cmd`: invalid value: integer `2147483648`, expected i32");
  EXPECT_EQ(err(a.boolean("flag")), frame + "flag` for command `cmd`: invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(err(a.texts("ids")), frame + "ids` for command `cmd`: invalid type: integer `2`, expected a string");
  EXPECT_EQ(err(a.texts("name")), frame + "name` for command `cmd`: invalid type: string \"x\", expected a sequence");
  EXPECT_EQ(err(a.boolean("nothing")), frame + "nothing` for command `cmd`: invalid type: null, expected a boolean");

  EXPECT_EQ(*a.i64("limit"), 25);
  EXPECT_EQ(*a.i64("neg"), -1);
  EXPECT_EQ(*a.u32("whole"), 4294967295u);
  EXPECT_EQ(*a.usize("big"), 9223372036854775808u);
  EXPECT_TRUE(*a.boolean("on"));
  EXPECT_EQ(*a.texts("list"), (std::vector<std::string>{"a", "b"}));
  // Optional kinds: absent and null both mean absent.
  EXPECT_FALSE(a.opt_text("missing")->has_value());
  EXPECT_FALSE(a.opt_text("nothing")->has_value());
  EXPECT_FALSE(a.opt_i64("nothing")->has_value());
  EXPECT_FALSE(a.opt_boolean("missing")->has_value());
  EXPECT_EQ(err(a.opt_text("accountId")),
            frame + "accountId` for command `cmd`: invalid type: integer `7`, expected a string");
}

TEST(ArgReader, BytesPayloadFailsEveryKind) {
  const Payload bytes = std::vector<std::uint8_t>{1};
  Args a("export_qif", bytes);
  const std::string want =
      "invalid args `accountId` for command `export_qif`: command export_qif expected a value for key accountId but "
      "the IPC call used a bytes payload";
  EXPECT_EQ(a.opt_text("accountId").error().display(), want);
  EXPECT_EQ(a.text("accountId").error().display(), want);
}

// ---- records ----

TEST(RecordReader, FieldRulesAndTheirTexts) {
  struct Row {
    const char* name;
    const char* json;
    const char* want;  // the failure reason, or nullptr when it reads
  };
  const Row rows[] = {
      {"all fields", R"({"account_id":"a","amount":5,"memo":"m","cleared":true,"kind":"savings","extra":1})", nullptr},
      {"defaults and absent optional", R"({"account_id":"a","amount":5})", nullptr},
      {"null optional", R"({"account_id":"a","amount":5,"memo":null})", nullptr},
      {"camel case key is unknown", R"({"accountId":"a","amount":5})", "missing field `account_id`"},
      {"null for a defaulted field", R"({"account_id":"a","amount":5,"cleared":null})",
       "invalid type: null, expected a boolean"},
      {"members in key order", R"({"kind":"Savings","amount":"5","account_id":"a"})",
       "invalid type: string \"5\", expected i64"},
      {"enum name with capital",
       R"({"account_id":"a","amount":5,"kind":"Savings"})",
       "unknown variant `Savings`, expected one of `checking`, `savings`, `credit`, `cash`, `brokerage`, "
       "`retirement`, `asset`, `liability`, `loan`, `income`, `expense`, `equity`"},
      {"enum as object", R"({"account_id":"a","amount":5,"kind":{"loan":null}})", nullptr},
      {"enum as a number", R"({"account_id":"a","amount":5,"kind":7})",
       "invalid type: integer `7`, expected string or map"},
      {"enum object with two keys", R"({"account_id":"a","amount":5,"kind":{"loan":null,"cash":null}})",
       "invalid value: map, expected map with a single key"},
      {"array in order", R"(["a",5,null,true,"cash"])", nullptr},
      {"short array with defaults", R"(["a",5,"m"])", nullptr},
      {"array of one", R"(["a"])", "invalid length 1, expected struct Sample with 5 elements"},
      // An optional field has no default: the array must reach it.
      {"array stops before an optional", R"(["a",5])", "invalid length 2, expected struct Sample with 5 elements"},
      {"array too long", R"(["a",5,null,true,"cash",1])", "invalid length 6, expected fewer elements in array"},
      {"string", R"("a")", "invalid type: string \"a\", expected struct Sample"},
      {"number", "1.5", "invalid type: floating point `1.5`, expected struct Sample"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = read_record(RecordTraits<Sample>::shape(), parse(row.json));
    if (row.want == nullptr) {
      EXPECT_TRUE(read.ok()) << read.error().display();
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().display(), row.want);
    }
  }
}

TEST(RecordReader, ReadsValuesAndDefaults) {
  auto full = read_record(RecordTraits<Sample>::shape(),
                          parse(R"({"account_id":"a","amount":-5,"memo":"m","cleared":true,"kind":{"loan":null}})"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->account_id, "a");
  EXPECT_EQ(full->amount, -5);
  EXPECT_EQ(full->memo, "m");
  EXPECT_TRUE(full->cleared);
  EXPECT_EQ(full->kind, ledger::AccountKind::Loan);

  auto bare = read_record(RecordTraits<Sample>::shape(), parse(R"(["b",1,null])"));
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->memo.has_value());
  EXPECT_FALSE(bare->cleared);
  EXPECT_EQ(bare->kind, ledger::AccountKind::Checking);
}

TEST(RecordReader, RecordArgumentsUseTheFrame) {
  const Payload payload = parse(R"({"input":["a"],"other":{"account_id":"a","amount":1}})");
  Args a("create_thing", payload);
  EXPECT_EQ(a.record<Sample>("input").error().display(),
            "invalid args `input` for command `create_thing`: invalid length 1, expected struct Sample with 5 elements");
  EXPECT_EQ(a.record<Sample>("missing").error().display(),
            "invalid args `missing` for command `create_thing`: command create_thing missing required key missing");
  EXPECT_FALSE(a.record<std::optional<Sample>>("missing")->has_value());
  EXPECT_EQ(a.record<Sample>("other")->amount, 1);
}

TEST(RecordReader, DateFieldsGiveTheDateReaderTexts) {
  struct Dated {
    Date on;                    // required
    std::optional<Date> until;  // optional
  };
  RecordShape<Dated> shape{"Dated", {field("on", &Dated::on), field("until", &Dated::until)}};
  struct Row {
    const char* json;
    const char* want;
  };
  const Row rows[] = {
      {R"({"on":"2024-01-15","until":null})", nullptr},
      {R"({"on":"2024-01"})", "premature end of input"},
      {R"({"on":"2024-01-15x"})", "trailing input"},
      {R"({"on":"2024-02-30"})", "input is out of range"},
      {R"({"on":"15/01/2024"})", "input contains invalid characters"},
      {R"({"on":20240115})", "invalid type: integer `20240115`, expected a formatted date string"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    auto read = read_record(shape, parse(row.json));
    if (row.want == nullptr) {
      EXPECT_TRUE(read.ok());
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().display(), row.want);
    }
  }
}

TEST(EnumReader, NamesInTextsByCount) {
  // One name, two names and more are listed differently in the unknown-variant text.
  EXPECT_EQ(internal::unknown_variant("x", {"a"}).display(), "unknown variant `x`, expected `a`");
  EXPECT_EQ(internal::unknown_variant("x", {"a", "b"}).display(), "unknown variant `x`, expected `a` or `b`");
  auto three = ValueReader<Order>::read(InJson("Auto"));
  ASSERT_FALSE(three.ok());
  EXPECT_EQ(three.error().display(), "unknown variant `Auto`, expected one of `auto`, `dayfirst`, `monthfirst`");
  EXPECT_EQ(*ValueReader<Order>::read(InJson("monthfirst")), Order::MonthFirst);
  auto number = ValueReader<Order>::read(InJson(1));
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().display(), "invalid type: integer `1`, expected string or map");
}

TEST(CoreErrorDebugForm, NamesTheCaseAndQuotesItsText) {
  EXPECT_EQ(debug_form(CoreError::invalid("a \"b\"\n")), R"(Invalid("a \"b\"\n"))");
  EXPECT_EQ(debug_form(CoreError::qif(3, "bad")), R"(Qif { line: 3, msg: "bad" })");
  EXPECT_EQ(debug_form(CoreError::not_found("account 42")), R"(NotFound("account 42"))");
  EXPECT_EQ(debug_form(CoreError::db("disk I/O error", 10)), R"(Db(DbFailure { code: 10, text: "disk I/O error" }))");
}

}  // namespace
}  // namespace tessary::payloads
