/*
 * Starts a program directly, or hands a document, folder or link to xdg-open. The name is first
 * tried as an executable; only when that fails is it tested as a link or an existing path. Both
 * ways end in one argument list for SpawnProgram, and the resulting process handle is either
 * passed to the caller or closed. ShellExecute is a thin wrapper that packs its arguments into the
 * structure and turns the outcome into a number.
 */
#include "platform/process/shell_execute.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/command_line.h"
#include "platform/process/process_spawn.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

// The regular-file test keeps folders out, which lets ShellExecuteEx pass them to xdg-open.
bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The path of a program file, searching PATH for a bare name; empty when it is none.
std::string FindProgram(const std::string& path) {
  if (path.find('/') != std::string::npos) return IsExecutableFile(path) ? path : std::string();
  const char* search = std::getenv("PATH");
  // The fixed list stands in only when PATH is not set at all; a PATH that is set but empty finds
  // nothing.
  std::string folders = search ? search : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + path;
    // Empty entries are skipped, so unlike SearchPath a bare name is not looked up in the current
    // folder through them.
    if (end > start && IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

// "http://...", "mailto:...": a scheme of two or more letters, digits, '+', '-', '.' and a colon.
bool IsLink(std::wstring_view file) {
  const size_t colon = file.find(L':');
  // A colon at index 1 is a drive letter, as in "C:\x", and not a scheme.
  if (colon == std::wstring_view::npos || colon < 2 || !std::iswalpha(file[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const wchar_t c = file[i];
    if (!std::iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return false;
  }
  return true;
}

}  // namespace

BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) {
  if (!info || !info->lpFile || !*info->lpFile) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  info->hProcess = nullptr;
  const std::wstring file = info->lpFile;
  std::vector<std::string> argv;
  std::string program = FindProgram(ProgramPath(file));
  if (!program.empty()) {
    argv.push_back(program);
    if (info->lpParameters && *info->lpParameters) {
      // The placeholder word fills slot 0, where a command line has its program name, and the loop
      // skips it. Parameters of -a "b c" thus add the two arguments -a and b c.
      auto args = CommandLineToArgv(std::wstring(L"program ") + info->lpParameters);
      for (size_t i = 1; i < args.size(); ++i) argv.push_back(WideToUtf8(args[i]));
    }
  } else {
    struct stat status {};
    // A link has no file to check, so only other names must exist on disk.
    if (!IsLink(file) && stat(WideToUtf8(file).c_str(), &status) != 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    program = "xdg-open";
    argv = {program, WideToUtf8(file)};
  }
  const std::string directory = info->lpDirectory ? WideToUtf8(info->lpDirectory) : std::string();
  const pid_t pid = SpawnProgram(program, argv, nullptr, directory);
  if (pid < 0) return FALSE;
  const HANDLE process = ChildProcessHandle(pid);
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    info->hProcess = process;
  } else {
    // The caller gets no handle in this case, so it has to be released here.
    CloseHandle(process);
  }
  return TRUE;
}

HINSTANCE ShellExecute(HWND hwnd, const wchar_t* verb, const wchar_t* file,
                       const wchar_t* parameters, const wchar_t* directory, int show) {
  SHELLEXECUTEINFO info;
  info.hwnd = hwnd;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = show;
  // 42 is just a number above 32, the limit callers compare with.
  const std::uintptr_t result = ShellExecuteEx(&info) ? 42 : GetLastError();
  return reinterpret_cast<HINSTANCE>(result);
}

}  // namespace plat
