// Starts the trace as a program does and writes one line: "probe:<argument>:42".
#include "foundation/base/trace_log.h"

int main(int argc, char** argv) {
  InitTraceLog();
  TraceLog("probe:%s:%d", argc > 1 ? argv[1] : "", 42);
  UninitTraceLog();
  return 0;
}
