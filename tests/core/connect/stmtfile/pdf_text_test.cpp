// PDF text through the helper program: the layout rules, the readability threshold, the
// content-stream fallback, broken and hostile documents, and stand-in helpers that crash, hang,
// spin, allocate without end or write what is not text.
#include "core/connect/stmtfile/pdf_text.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/core/connect/statements/fixture.h"

namespace tessary::connect::stmtfile {
namespace {

namespace fs = std::filesystem;

using testing::bytes_of;
using testing::make_pdf;
using testing::real_helper;

std::string forty_letters() { return "Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn"; }

TEST(PdfLayoutText, BreaksAndSpacesFollowWhereStringsStart) {
  struct Row {
    const char* name;
    std::string content;
    std::string text;
  } rows[] = {
      {"lines 14 points apart", "BT /F1 12 Tf 72 740 Td (one) Tj 0 -14 Td (two) Tj ET", "\n\none\ntwo"},
      {"a far drop gives two breaks", "BT /F1 12 Tf 72 740 Td (one) Tj 0 -40 Td (two) Tj ET", "\n\none\n\ntwo"},
      {"a gap to the right is a space", "BT /F1 12 Tf 72 740 Td (one) Tj 30 0 Td (two) Tj ET", "\n\none two"},
      {"adjacent strings join", "BT /F1 12 Tf 72 740 Td (one) Tj (two) Tj ET", "\n\nonetwo"},
      {"TJ spacing inside one array", "BT /F1 12 Tf 72 740 Td [(abc) -250 (def)] TJ [(ghi) -150 (jkl)] TJ ET",
       "\n\nabc defghi jkl"},
      {"a small rise on the same line stays on it", "BT /F1 12 Tf 72 740 Td (a) Tj 20 -4 Td (b) Tj ET", "\n\na b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto text = run_pdf_text_helper(real_helper(), "layout", bytes_of(make_pdf({{row.content}})));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, row.text);
  }
  // Pages follow each other; the move up to the top of the next page breaks the line twice.
  auto two = run_pdf_text_helper(real_helper(), "layout",
                                 bytes_of(make_pdf({{"BT /F1 12 Tf 72 100 Td (first) Tj ET"},
                                                    {"BT /F1 12 Tf 72 740 Td (second) Tj ET", true}})));
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(*two, "\n\nfirst\n\nsecond");
}

TEST(PdfText, ReadableTextNeedsFortyLettersOrDigits) {
  struct Row {
    const char* name;
    std::string text;
    bool readable;
  } rows[] = {
      {"39 with punctuation", std::string(39, 'a') + " ... ,,, !!!", false},
      {"40", std::string(38, 'a') + "12", true},
      {"non-ASCII letters and digits count", std::string(38, 'a') + "\xC3\xA9\xD9\xA3", true},
      {"Roman numeral and superscript two count", std::string(38, 'a') + "\xE2\x85\xA0\xC2\xB2", true},
      {"replacement characters do not", std::string(39, 'a') + "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_readable_text(row.text), row.readable);
  }
}

TEST(PdfText, FallsBackToTheContentStreamsWhenTheLayoutTextIsUnreadable) {
  const std::string line = "(" + forty_letters() + ") Tj";
  // The unmapped font: the library places the characters but cannot name them.
  auto text = extract_pdf_text(bytes_of(make_pdf({{"BT /F2 12 Tf 72 700 Td " + line + " ET"}})), real_helper());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "\n" + forty_letters() + " \n");
  // The same in Helvetica comes from the layout text.
  auto plain = extract_pdf_text(bytes_of(make_pdf({{"BT /F1 12 Tf 72 700 Td " + line + " ET"}})), real_helper());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, "\n\n" + forty_letters());
  // 39 letters and digits are not enough either way.
  auto short_text = extract_pdf_text(bytes_of(make_pdf({{"BT /F2 12 Tf 72 700 Td (" + std::string(39, 'x') +
                                                         ") Tj ET"}})),
                                     real_helper());
  EXPECT_FALSE(short_text.has_value());
}

TEST(PdfContentText, WalksTheFirstThreePagesAndSkipsUndecodableOnes) {
  struct Row {
    const char* name;
    std::vector<testing::PdfPage> pages;
    std::optional<std::string> text;
  } rows[] = {
      {"TJ spacing below -200 only", {{"BT [(ab) -250 (cd)] TJ [(ef) -150 (gh)] TJ [(ij) -200.5 (kl)] TJ ET"}},
       "ab cd efgh ij kl \n"},
      {"quote operators and Latin-1 bytes", {{"BT (caf\\351) ' 1 2 (x) \" T* (y) Tj ET"}}, "caf\xC3\xA9 x \ny \n"},
      {"hex strings", {{"BT <48656C6C6F> Tj ET"}}, "Hello \n"},
      {"page 4 is never read", {{"BT (p1) Tj ET"}, {"BT (p2) Tj ET", true}, {"BT (p3) Tj ET"}, {"BT (p4) Tj ET"}},
       "p1 \np2 \np3 \n"},
      {"a bad page 1 leaves pages 2 and 3", {{"BT (p1) Tj ) ET"}, {"BT (p2) Tj ET"}, {"BT (p3) Tj ET"}},
       "p2 \np3 \n"},
      {"an unclosed array spoils its page", {{"BT [(p1) Tj"}, {"BT (p2) Tj ET"}}, "p2 \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(content_stream_text(bytes_of(make_pdf(row.pages)), real_helper()), row.text);
  }
}

TEST(PdfText, BrokenAndHostileDocumentsGiveNoText) {
  const std::string good = make_pdf({{"BT /F1 12 Tf 72 700 Td (" + forty_letters() + ") Tj ET"}});
  std::string nested = "%PDF-1.4\n1 0 obj\n" + std::string(100000, '[') + "\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"not a PDF", "hello, this is plain text and no PDF at all, not even close to one"},
      {"truncated", good.substr(0, good.size() / 3)},
      {"deeply nested", nested},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(extract_pdf_text(bytes_of(row.bytes), real_helper()).has_value());
  }
}

TEST(PdfText, TheHelpersMemoryLimitStopsADocumentThatAsksForAGigabyte) {
  // With no cross-reference table the library rebuilds one sized by the largest object number it
  // finds: here over a gigabyte for a file of 300 bytes (without the limit the helper answers
  // after holding 1.2 GB), so only the helper's memory limit keeps it from the machine.
  const std::string huge_object_number =
      "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] "
      "/Count 1 >>\nendobj\n3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n"
      "11111111111113 0 obj\n<< >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
  for (const char* mode : {"layout", "content"}) {
    SCOPED_TRACE(mode);
    EXPECT_FALSE(run_pdf_text_helper(real_helper(), mode, bytes_of(huge_object_number)).has_value());
  }
}

class PdfTextStandIn : public ::testing::Test {
 protected:
  PdfTextHelper standin(const std::string& behaviour) {
    const fs::path link = dir_.path() / behaviour;
    fs::create_symlink(TESSARY_PDFTEXT_STANDIN, link);
    PdfTextHelper helper;
    helper.program = link;
    helper.wall_limit = std::chrono::milliseconds(1500);
    helper.cpu_seconds = 1;
    helper.memory_mib = 512;
    return helper;
  }
  tessary::testing::TempDir dir_;
};

TEST_F(PdfTextStandIn, MisbehavingHelpersGiveNoTextWithinTheLimit) {
  const auto pdf = bytes_of(make_pdf({{"BT (x) Tj ET"}}));
  for (const char* behaviour : {"crash", "hang", "spin", "hog", "garbage"}) {
    SCOPED_TRACE(behaviour);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_pdf_text_helper(standin(behaviour), "layout", pdf).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  PdfTextHelper missing;
  missing.program = dir_.path() / "no-such-helper";
  EXPECT_FALSE(run_pdf_text_helper(missing, "layout", pdf).has_value());
}

TEST_F(PdfTextStandIn, LargeInputAndOutputPassWholeThroughThePipes) {
  // More than a pipe holds each way: the helper writes while it still reads.
  std::vector<std::uint8_t> big(3 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>('a' + i % 26);
  auto echoed = run_pdf_text_helper(standin("echo"), "layout", big);
  ASSERT_TRUE(echoed.has_value());
  EXPECT_EQ(*echoed, std::string(big.begin(), big.end()));
}

}  // namespace
}  // namespace tessary::connect::stmtfile
