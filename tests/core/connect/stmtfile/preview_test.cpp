// Preview copies (safe names, the private folder, planted links) and the PDF listing (depth,
// extensions, byte order, link loops).
#include "core/connect/stmtfile/preview.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/core/connect/statements/fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tessary::connect::stmtfile {
namespace {

using testing::read_bytes;
using testing::write_bytes;

TEST(StatementPreview, SafeNamesKeepLettersAndDigitsOfAnyScript) {
  struct Row {
    const char* name;
    std::string in;
    std::string want;
  };
  const Row rows[] = {
      {"unicode letters", "März 2024/Konto.pdf", "März2024Kontopdf"},
      {"dash and underscore", "a-b_c d.pdf", "a-b_cdpdf"},
      {"cut at forty", std::string(60, 'x'), std::string(40, 'x')},
      {"nothing kept", ". . ./", "statement"},
      {"path pieces dropped", "../../etc/passwd", "etcpasswd"},
      {"broken UTF-8 skipped", "a\xff\xfe" "b", "ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(preview_safe_name(row.in), row.want);
  }
  EXPECT_EQ(preview_file_name("March statement.pdf", 48213), "Marchstatementpdf-48213.pdf");
  EXPECT_EQ(preview_file_name(". .", 1000), "statement-1000.pdf");
}

TEST(StatementPreview, WritesIntoAPrivateFolderAndNeverThroughALink) {
  tessary::testing::TempDir runtime;
  tessary::testing::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path().string()};
  auto folder = preview_folder();
  ASSERT_TRUE(folder.ok()) << folder.error().display();
  EXPECT_EQ(*folder, runtime.path() / "tessary-preview");
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::vector<std::uint8_t> bytes{'%', 'P', 'D', 'F'};
  auto written = write_preview(*folder, "scan.pdf", bytes);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, *folder / "scanpdf-4.pdf");
  EXPECT_EQ(read_bytes(*written), "%PDF");
  ASSERT_TRUE(write_preview(*folder, "scan.pdf", bytes).ok()) << "the same preview is written again";

  // A link planted where a preview is written is not followed.
  const fs::path victim = runtime.path() / "victim.txt";
  write_bytes(victim, "keep");
  fs::create_symlink(victim, *folder / "other-4.pdf");
  EXPECT_FALSE(write_preview(*folder, "other", bytes).ok());
  EXPECT_EQ(read_bytes(victim), "keep");

  // A preview folder that is a link, or open to others, is refused.
  fs::remove_all(*folder);
  fs::create_directory_symlink(runtime.path(), *folder);
  EXPECT_FALSE(preview_folder().ok());
  fs::remove(*folder);
  fs::create_directory(*folder);
  fs::permissions(*folder, fs::perms::all);
  EXPECT_FALSE(preview_folder().ok());
}

TEST(StatementPdfListing, DepthExtensionsOrderAndLinkLoops) {
  tessary::testing::TempDir dir;
  const fs::path root = dir.path() / "S";
  for (const char* name : {"B/x.pdf", "a/y.pdf", "a.PDF", "b.pdf", ".pdf", "c.pdfx", "d.pdf.part", "e.pdf/inner.pdf"}) {
    write_bytes(root / name, "%PDF");
  }
  fs::path deep = root;
  for (int level = 1; level <= 9; ++level) {
    deep /= "d" + std::to_string(level);
    write_bytes(deep / ("level" + std::to_string(level) + ".pdf"), "%PDF");
  }
  fs::create_directory_symlink(root, root / "a" / "loop");

  std::vector<std::string> got = list_pdfs(root);
  std::vector<std::string> want;
  for (const char* name : {"B/x.pdf", "a.PDF", "a/y.pdf", "b.pdf", "e.pdf/inner.pdf"}) want.push_back((root / name).string());
  deep = root;
  for (int level = 1; level <= 8; ++level) {
    deep /= "d" + std::to_string(level);
    want.push_back((deep / ("level" + std::to_string(level) + ".pdf")).string());
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_TRUE(list_pdfs(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace tessary::connect::stmtfile
