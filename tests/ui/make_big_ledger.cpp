// Writes a generated ledger of N transactions to a new file, for the browser test that scrolls
// the busiest register to its end:  make_big_ledger <path> <transactions>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/ledger_generator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_big_ledger <path> <transactions>\n");
    return 2;
  }
  const std::string path = argv[1];
  const long long count = std::atoll(argv[2]);
  if (count <= 0 || std::filesystem::exists(path)) {
    std::fprintf(stderr, "make_big_ledger: give a new file and a positive count\n");
    return 2;
  }
  auto db = tessary::db::open_file(path);
  if (!db.ok()) {
    std::fprintf(stderr, "make_big_ledger: %s\n", db.error().display().c_str());
    return 1;
  }
  auto filled = tessary::bench::fill_ledger(*db, count, 20240101);
  if (!filled.ok()) {
    std::fprintf(stderr, "make_big_ledger: %s\n", filled.error().display().c_str());
    return 1;
  }
  return 0;
}
