// Image sniffing by leading bytes, and reading an image file picked as an icon.
#include "core/icons/sniff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace tessary::icons {
namespace {

using namespace std::string_literals;

TEST(SniffImageMime, LeadingBytesDecide) {
  struct Case {
    const char* name;
    std::string body;
    const char* expected;  // "" for no type
  };
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  const Case cases[] = {
      {"png", "\x89PNG\r\n"s, "image/png"},
      {"png too short", "\x89PN"s, ""},
      {"jpeg of 3 bytes", "\xFF\xD8\xFF"s, "image/jpeg"},
      {"two other bytes", "ab"s, ""},
      {"empty", ""s, ""},
      {"gif", "GIF89a"s, "image/gif"},
      {"webp", "RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"riff without webp", "RIFF\x10\x00\x00\x00WAVEfmt "s, ""},
      {"webp cut at 11 bytes", "RIFF\x10\x00\x00\x00WEB"s, ""},
      {"icon", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"cursor is no icon", "\x00\x00\x02\x00"s, ""},
      {"svg", svg, "image/svg+xml"},
      {"svg after an xml header", "<?xml version='1.0'?>\n" + svg, "image/svg+xml"},
      {"svg in capitals", "<SVG></SVG>"s, ""},
      {"svg tag after byte 512", "<!--" + std::string(520, ' ') + "--><svg/>", ""},
      {"first < after byte 256", std::string(300, ' ') + svg, ""},
      {"invalid utf-8 head", "<svg>\xff"s, ""},
      {"head cut inside a character", "<svg>" + std::string(506, 'a') + "\xC3\xA9", ""},
      {"html page", "<!doctype html><html></html>"s, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_image_mime(c.body).value_or(""), c.expected);
  }
}

class IconFileTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string failure(const std::filesystem::path& p) {
    auto r = read_icon_file(p);
    EXPECT_FALSE(r.ok());
    return r.ok() ? "" : r.error().display();
  }
  tessary::testing::TempDir dir_;
};

TEST_F(IconFileTest, SizeLimitIsOneAndAHalfMillionBytes) {
  std::string png = "\x89PNG"s + std::string(kMaxIconFile - 4, 'x');
  auto ok = read_icon_file(write("logo.jpg", png));  // the extension plays no part
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_EQ(ok->icon.mime, "image/png");
  EXPECT_EQ(ok->icon.bytes.size(), kMaxIconFile);
  EXPECT_EQ(ok->name, "logo.jpg");
  EXPECT_EQ(failure(write("big.png", png + "x")), "Pick a smaller image (under 1.5 MB)");
}

TEST_F(IconFileTest, NotAnImageComesBeforeTheSize) {
  const std::string not_image = "That file is not an image I can show (PNG, JPEG, GIF, WebP, SVG or ICO)";
  EXPECT_EQ(failure(write("notes.png", std::string(5'000'000, 'a'))), not_image);
  EXPECT_EQ(failure(write("small.png", "hello")), not_image);
}

TEST_F(IconFileTest, UnreadablePathsNameThePath) {
  const auto missing = dir_.path() / "missing.png";
  EXPECT_EQ(failure(missing), missing.string() + ": No such file or directory");
  EXPECT_EQ(failure(dir_.path()), dir_.path().string() + ": Is a directory");
  // A pipe would block a plain read; it is refused without opening it.
  const auto fifo = dir_.path() / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(failure(fifo), fifo.string() + ": not a regular file");
}

TEST_F(IconFileTest, SvgAndIconTypes) {
  EXPECT_EQ(read_icon_file(write("a.svg", "<svg xmlns='x'></svg>"))->icon.mime, "image/svg+xml");
  EXPECT_EQ(read_icon_file(write("a.ico", "\x00\x00\x01\x00rest"s))->icon.mime, "image/x-icon");
}

}  // namespace
}  // namespace tessary::icons
