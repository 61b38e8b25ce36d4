// Stands in for adb in the runner's tests; the first argument picks the behaviour:
//   fast                  prints a line and ends at once
//   slow MS CODE          prints, waits MS ms, prints again and ends with CODE
//   hang                  prints a line and waits a minute
//   grandchild            leaves a child holding the output open for 30 s and ends
//   bursts                prints, waits 700 ms, prints again and ends
//   text WORDS...         prints the words and ends
//   big N                 prints N bytes and ends
//   flood-after-exit      leaves a child printing without end on the output and ends
//   install -r PATH       the first time (no file PATH.tried yet) waits for a device like adb
//                         when the server is not answering, then "Success"
//   listen PORT           holds the TCP port on 127.0.0.1 until killed (an adb server stand-in)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
  } else if (mode == "flood-after-exit") {
    if (fork() == 0) {
      // Ends when the reader closes the pipe (the write fails, or SIGPIPE).
      while (std::fputs("flooding\n", stdout) >= 0) {
      }
      _exit(0);
    }
  } else if (mode == "install" && argc > 3) {
    const std::string tried = std::string(argv[3]) + ".tried";
    if (access(tried.c_str(), F_OK) != 0) {
      fclose(std::fopen(tried.c_str(), "w"));
      Say("- waiting for device -\n");
      return 1;
    }
    Say("Success\n");
  } else if (mode == "listen" && argc > 2) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) return 1;
    Say("listening\n");
    for (;;) pause();
  } else {
    return 2;
  }
  return 0;
}
