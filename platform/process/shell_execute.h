// Opening files, folders and links the way the desktop does. A program (a file that can be
// run, ".exe" names mapped like CreateProcess's) is started with the parameters, split by the
// Windows rules; anything else that exists, and any link ("scheme:..."), is handed to the
// desktop's handler, xdg-open. Never through a shell. The verb ("open", "explore", none) does
// not change what happens.
#pragma once

#include "platform/base/win_types.h"

namespace plat {

constexpr DWORD SEE_MASK_NOCLOSEPROCESS = 0x00000040;

struct SHELLEXECUTEINFO {
  DWORD fMask = 0;
  HWND hwnd = nullptr;
  const wchar_t* lpVerb = nullptr;
  const wchar_t* lpFile = nullptr;
  const wchar_t* lpParameters = nullptr;
  const wchar_t* lpDirectory = nullptr;
  int nShow = SW_SHOWNORMAL;
  HANDLE hProcess = nullptr;  // with SEE_MASK_NOCLOSEPROCESS: the started process (CloseHandle)
};

// TRUE when the program or the handler was started; FALSE with ERROR_FILE_NOT_FOUND when the
// file does not exist and is no link, or the handler is missing.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info);

// The same; returns a value greater than 32 on success, else the error code.
HINSTANCE ShellExecute(HWND hwnd, const wchar_t* verb, const wchar_t* file,
                       const wchar_t* parameters, const wchar_t* directory, int show);

}  // namespace plat
