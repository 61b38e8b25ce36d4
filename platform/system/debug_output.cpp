#include "platform/system/debug_output.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/code_page.h"
#include "platform/file/fd_io.h"

namespace plat {
namespace {

// One write per call, so lines from several threads do not interleave.
void WriteStderr(std::string_view text) { WriteExactly(STDERR_FILENO, text.data(), text.size()); }

bool Enabled() { return std::getenv("QUIL_DEBUG_STDERR") != nullptr; }

}  // namespace

void OutputDebugString(const wchar_t* text) {
  if (text && Enabled()) WriteStderr(WideToUtf8(text));
}

void OutputDebugStringA(const char* text) {
  if (text && Enabled()) WriteStderr(text);
}

}  // namespace plat
