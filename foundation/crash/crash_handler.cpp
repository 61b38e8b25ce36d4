#include "foundation/crash/crash_handler.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"
#include "platform/process/process.h"
#include "platform/process/program_names.h"
#include "platform/thread/thread.h"

namespace {

// Longest wait for the crash helper; a hung helper must not keep a crashed program alive.
constexpr plat::DWORD kCrashHelperWaitMs = 120000;

// Made before any crash: the filter itself only appends numbers to this text (no heap, no
// locks, no stdio), so it also works when the crash happened inside malloc.
char g_command_prefix[1024 + 256 + 8];
std::atomic<bool> g_prepared{false};

void PrepareCrashCommand() {
  const std::wstring module = plat::GetModuleFileName();
  const size_t slash = module.find_last_of(L'/');
  const std::wstring own_name = slash == std::wstring::npos ? module : module.substr(slash + 1);
  const std::wstring task = plat::GetProgramFolder() + plat::LinuxProgramName(L"QuilmTask.exe");
  const std::string prefix = "\"" + plat::WideToUtf8(task) + "\" " + plat::WideToUtf8(own_name);
  if (prefix.size() >= sizeof(g_command_prefix)) return;
  std::snprintf(g_command_prefix, sizeof(g_command_prefix), "%s", prefix.c_str());
  plat::PrepareProgramFromCrash();
  g_prepared.store(true);
}

// Appends " <value>" as a signed decimal; false when it does not fit.
bool AppendNumber(char* text, size_t size, size_t* length, std::int64_t value) {
  char digits[24];
  size_t count = 0;
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  if (*length + 1 + count + 1 > size) return false;
  text[(*length)++] = ' ';
  while (count > 0) text[(*length)++] = digits[--count];
  text[*length] = '\0';
  return true;
}

}  // namespace

plat::LONG CrashExceptionFilter(plat::EXCEPTION_POINTERS* pointers) {
  if (!g_prepared.load()) return plat::EXCEPTION_EXECUTE_HANDLER;
  char command_line[sizeof(g_command_prefix) + 3 * 24];
  size_t length = 0;
  while (g_command_prefix[length] != '\0') {
    command_line[length] = g_command_prefix[length];
    ++length;
  }
  command_line[length] = '\0';
  // Pointers are 64-bit here: the address goes out whole, as a signed 64-bit decimal.
  const bool fits =
      AppendNumber(command_line, sizeof(command_line), &length, plat::GetCurrentProcessId()) &&
      AppendNumber(command_line, sizeof(command_line), &length, plat::GetCurrentThreadId()) &&
      AppendNumber(command_line, sizeof(command_line), &length,
                   static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointers)));
  if (fits) plat::RunProgramFromCrash(command_line, kCrashHelperWaitMs);
  return plat::EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashHandler() {
  PrepareCrashCommand();
  plat::FreezeUnhandledExceptionFilter();
}
