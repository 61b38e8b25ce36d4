#include "foundation/trace_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include <Poco/Logger.h>

#include "platform/debug_output.h"

namespace {

// Once switched on, the trace stays on for the life of the process.
std::atomic<int> g_logging_on{0};
std::atomic<Poco::Logger*> g_logger{nullptr};

}  // namespace

void InitTraceLog() {
  // The debug switch lives in the registry; without it the trace stays silent.
}

void TraceLog(const char* format, ...) {
  if (g_logging_on.load() == 0) return;
  try {
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length < 0) return;

    std::string text(static_cast<size_t>(length), '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    plat::OutputDebugStringA(text.c_str());
    // The text goes to the logger as it stands; it is never taken as a format again.
    if (Poco::Logger* logger = g_logger.load()) logger->error(text);
  } catch (const std::bad_alloc&) {
    plat::OutputDebugStringA("Out of memory !");
  } catch (...) {
    // Tracing never fails its caller.
  }
}

void UninitTraceLog() {
  g_logger.store(nullptr);
}
