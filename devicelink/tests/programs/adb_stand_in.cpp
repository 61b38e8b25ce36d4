// Stands in for adb in the runner's tests; the first argument picks the behaviour:
//   fast                  prints a line and ends at once
//   slow MS CODE          prints, waits MS ms, prints again and ends with CODE
//   hang                  prints a line and waits a minute
//   grandchild            leaves a child holding the output open for 30 s and ends
//   bursts                prints, waits 700 ms, prints again and ends
//   text WORDS...         prints the words and ends
//   big N                 prints N bytes and ends
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "fast") {
    Say("quick output\n");
  } else if (mode == "slow" && argc > 3) {
    Say("slow start\n");
    usleep(static_cast<useconds_t>(std::atoi(argv[2])) * 1000);
    Say("slow end\n");
    return std::atoi(argv[3]);
  } else if (mode == "hang") {
    Say("hanging\n");
    sleep(60);
  } else if (mode == "grandchild") {
    if (fork() == 0) {
      sleep(30);
      _exit(0);
    }
    Say("parent done\n");
  } else if (mode == "bursts") {
    Say("first\n");
    usleep(700 * 1000);
    Say("second\n");
  } else if (mode == "text") {
    for (int i = 2; i < argc; ++i) {
      Say(argv[i]);
      Say(i + 1 < argc ? " " : "\n");
    }
  } else if (mode == "big" && argc > 2) {
    const std::string block(std::atoi(argv[2]), 'x');
    Say(block.c_str());
  } else {
    return 2;
  }
  return 0;
}
