// Stands in for QuilmTask: appends its arguments, one per line, to $QUIL_STAND_IN_LOG, then
// "done" after a short pause, so a test can tell that its starter waited for it.
#include <cstdio>
#include <cstdlib>

#include "platform/thread/thread.h"

int main(int argc, char** argv) {
  const char* log_path = std::getenv("QUIL_STAND_IN_LOG");
  if (log_path == nullptr) return 2;
  FILE* log = std::fopen(log_path, "a");
  if (log == nullptr) return 2;
  for (int i = 0; i < argc; ++i) std::fprintf(log, "%s\n", argv[i]);
  std::fflush(log);
  plat::Sleep(300);
  std::fprintf(log, "done\n");
  std::fclose(log);
  return 0;
}
