#include "platform/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace plat {
namespace {

// One write per call, so lines from several threads do not interleave.
void WriteStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool Enabled() { return std::getenv("QUIL_DEBUG_STDERR") != nullptr; }

}  // namespace

void OutputDebugString(const wchar_t* text) {
  if (text && Enabled()) WriteStderr(WideToUtf8(text));
}

void OutputDebugStringA(const char* text) {
  if (text && Enabled()) WriteStderr(text);
}

}  // namespace plat
