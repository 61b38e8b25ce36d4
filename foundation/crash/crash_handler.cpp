#include "foundation/crash/crash_handler.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/code_page.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/program_names.h"
#include "platform/thread.h"

namespace {

// Longest wait for the crash helper; a hung helper must not keep a crashed program alive.
constexpr plat::DWORD kCrashHelperWaitMs = 120000;

// Both texts are made before a crash where possible: the filter then only formats a line.
char g_task_path[1024];
char g_own_name[256];
std::atomic<bool> g_prepared{false};

void CopyText(char* target, size_t size, const std::string& text) {
  std::snprintf(target, size, "%s", text.c_str());
}

void PrepareCrashCommand() {
  if (g_prepared.load()) return;
  const std::wstring module = plat::GetModuleFileName();
  const size_t slash = module.find_last_of(L'/');
  const std::wstring own_name = slash == std::wstring::npos ? module : module.substr(slash + 1);
  const std::wstring task = plat::GetProgramFolder() + plat::LinuxProgramName(L"QuilmTask.exe");
  CopyText(g_task_path, sizeof(g_task_path), plat::WideToUtf8(task));
  CopyText(g_own_name, sizeof(g_own_name), plat::WideToUtf8(own_name));
  g_prepared.store(true);
}

}  // namespace

plat::LONG CrashExceptionFilter(plat::EXCEPTION_POINTERS* pointers) {
  PrepareCrashCommand();
  char command_line[1024 + 256 + 64];
  std::snprintf(command_line, sizeof(command_line), "\"%s\" %s %u %u %lld", g_task_path, g_own_name,
                plat::GetCurrentProcessId(), plat::GetCurrentThreadId(),
                static_cast<long long>(reinterpret_cast<std::intptr_t>(pointers)));
  plat::RunProgramFromCrash(command_line, kCrashHelperWaitMs);
  return plat::EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashHandler() {
  PrepareCrashCommand();
  plat::FreezeUnhandledExceptionFilter();
}
