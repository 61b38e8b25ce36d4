// A program for the process tests. Runs its words in order:
//   print TEXT   TEXT and a line feed to stdout      err TEXT   the same to stderr
//   flood N      N bytes 'x' to stdout                sleep MS   sleeps
//   args N ...   the next N arguments as "[arg]", one a line
//   exit N       ends with code N                    who          "<uid> <$HOME>"
// Started under the name "xdg-open" it appends its arguments, one a line, to $QUIL_TEST_RECORD.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  const std::string self = argv[0];
  if (self.substr(self.rfind('/') + 1) == "xdg-open") {
    std::ofstream record(std::getenv("QUIL_TEST_RECORD"), std::ios::app);
    for (int i = 1; i < argc; ++i) record << argv[i] << "\n";
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (word == "print") {
      std::printf("%s\n", value), ++i;
    } else if (word == "err") {
      std::fprintf(stderr, "%s\n", value), ++i;
    } else if (word == "flood") {
      std::string block(static_cast<size_t>(std::atoi(value)), 'x');
      std::fwrite(block.data(), 1, block.size(), stdout), ++i;
    } else if (word == "sleep") {
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value))), ++i;
    } else if (word == "args") {
      for (int n = std::atoi(value), k = 0; k < n && i + 2 < argc; ++k) std::printf("[%s]\n", argv[2 + i++]);
      ++i;
    } else if (word == "who") {
      const char* home = std::getenv("HOME");
      std::printf("%u %s\n", static_cast<unsigned>(getuid()), home ? home : "");
    } else if (word == "exit") {
      std::fflush(stdout);
      return std::atoi(value);
    }
  }
  return 0;
}
