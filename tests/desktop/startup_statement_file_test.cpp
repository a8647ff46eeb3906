// Reading the bytes of a statement file handed over by the page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apps/desktop/statement_file.h"
#include "tests/desktop/support/startup_fixture.h"

namespace tessary::desktop {
namespace {

TEST(StatementFileBytes, PathThenDataThenNothing) {
  testing::TempDir dir;
  testing_support::write_file(dir.path() / "march.pdf", "%PDF");
  const std::string missing = dir.file("gone.pdf");
  // A FIFO would hang the read, a huge file exhaust memory: neither is read.
  const std::string fifo = dir.file("pipe.pdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.file("huge.pdf");
  testing_support::write_file(huge, "");
  std::filesystem::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
  struct Row {
    const char* name;
    StatementFile file;
    std::optional<std::string> bytes;  // nullopt: fails with `error`
    std::string error;
  } rows[] = {
      {"path", {"march.pdf", dir.file("march.pdf"), "bm90IHVzZWQ="}, "%PDF", ""},
      {"missing path", {"gone.pdf", missing, std::nullopt}, std::nullopt,
       "gone.pdf: No such file or directory (os error 2)"},
      {"a folder", {"dir", dir.path().string(), std::nullopt}, std::nullopt,
       "dir: Is a directory (os error 21)"},
      {"a FIFO", {"pipe.pdf", fifo, std::nullopt}, std::nullopt, "pipe.pdf is not a file"},
      {"over 64 MiB", {"huge.pdf", huge, std::nullopt}, std::nullopt,
       "huge.pdf is too large (65 MiB; the limit is 64 MiB)"},
      {"data with Unicode blanks around", {"x.pdf", std::nullopt, "\xC2\xA0\n JVBERg==\t\xE3\x80\x80"}, "%PDF", ""},
      {"unpadded data", {"x.pdf", std::nullopt, "JVBERg"}, std::nullopt,
       "bad file data: the text is not standard padded Base64"},
      {"blank inside", {"x.pdf", std::nullopt, "JVBE Rg=="}, std::nullopt,
       "bad file data: the text is not standard padded Base64"},
      {"nothing", {"x.pdf", std::nullopt, std::nullopt}, std::nullopt, "x.pdf: no file content"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = read_statement_file_bytes(row.file);
    if (row.bytes) {
      ASSERT_TRUE(read.ok()) << read.error().display();
      EXPECT_EQ(std::string(read->begin(), read->end()), *row.bytes);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().display(), row.error);
    }
  }
}

}  // namespace
}  // namespace tessary::desktop
