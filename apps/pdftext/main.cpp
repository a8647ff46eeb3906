// tessary-pdftext: reads one PDF on standard input and writes its text, UTF-8, on standard output.
//
//   tessary-pdftext layout    the document's laid-out text
//   tessary-pdftext content   the plain walk over the content streams of pages 1 to 3
//
// Exit status 0 with the text; 1 when the document cannot be loaded; 2 for a bad call; 3 when the
// input is larger than the program ever hands over. The program that starts it sets its time and
// memory limits and treats any other end (a signal, a limit) as "no text".
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "apps/pdftext/reading.h"

namespace {

constexpr std::size_t kMostInput = std::size_t{64} << 20;  // statement files are read up to 64 MiB

bool read_all(std::string& out) {
  char buffer[65536];
  while (true) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
    if (out.size() + static_cast<std::size_t>(n) > kMostInput) return false;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool write_all(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + at, text.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "layout") != 0 && std::strcmp(argv[1], "content") != 0)) {
    std::fputs("usage: tessary-pdftext layout|content < file.pdf\n", stderr);
    return 2;
  }
  std::string pdf;
  if (!read_all(pdf)) return 3;
  tessary::pdftext::start_library();
  const bool layout = std::strcmp(argv[1], "layout") == 0;
  auto text = layout ? tessary::pdftext::layout_text(pdf) : tessary::pdftext::content_stream_text(pdf);
  if (!text) return 1;
  return write_all(*text) ? 0 : 1;
}
