// A stand-in for the PDF text helper that misbehaves as its own file name says: "crash" dies on a
// signal, "hang" sleeps for ever, "spin" burns CPU, "hog" allocates without end, "garbage" writes
// bytes that are not UTF-8, "echo" writes back what it read. Tests link to it under those names.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

int main(int, char** argv) {
  const std::string self = argv[0];
  const std::string name = self.substr(self.rfind('/') + 1);
  if (name == "crash") std::raise(SIGSEGV);
  if (name == "hang") {
    while (true) pause();
  }
  if (name == "spin") {
    volatile unsigned long n = 0;
    while (true) n = n + 1;
  }
  if (name == "hog") {
    std::vector<char*> blocks;
    while (true) {
      char* block = new char[64 << 20];
      std::memset(block, 1, 64 << 20);
      blocks.push_back(block);
    }
  }
  if (name == "garbage") {
    const char bad[] = "\xFF\xFE not text";
    return write(STDOUT_FILENO, bad, sizeof bad - 1) < 0;
  }
  if (name == "echo") {
    char buffer[4096];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
      if (write(STDOUT_FILENO, buffer, static_cast<std::size_t>(n)) != n) return 1;
    }
    return 0;
  }
  return 2;
}
