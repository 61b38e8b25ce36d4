// Message boxes and the common file dialogs as an interface: the GUI installs an
// implementation that shows them, tests install one that answers from a script. Until one is
// installed the process is headless: it cannot ask, so every question is declined (the
// answer that changes nothing) and logged to the debug output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

namespace plat {

// MessageBox buttons, icons, default button and results (the Windows values).
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// One line of a file dialog's type list: "Android安装包(*.apk)" and "*.apk".
struct FileFilter {
  std::wstring name;
  std::wstring pattern;  // patterns separated by ';'
};

struct FileDialogRequest {
  HWND owner = nullptr;
  std::wstring title;
  std::vector<FileFilter> filters;
  std::wstring initial_folder;
  std::wstring file_name;  // proposed name (save) or pre-selected file (open)
  bool multi_select = false;
  bool file_must_exist = false;
  bool overwrite_prompt = false;
};

struct FolderDialogRequest {
  HWND owner = nullptr;
  std::wstring title;
  std::wstring initial_folder;
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  // One of the ID* results.
  virtual int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                         UINT type) = 0;
  // Full paths of the chosen files; empty when cancelled.
  virtual std::vector<std::wstring> GetOpenFileNames(const FileDialogRequest& request) = 0;
  // The chosen path; empty when cancelled.
  virtual std::wstring GetSaveFileName(const FileDialogRequest& request) = 0;
  // The chosen folder; empty when cancelled.
  virtual std::wstring BrowseForFolder(const FolderDialogRequest& request) = 0;
};

// The installed prompt, or the headless one. The caller does not own it.
UserPrompt& GetUserPrompt();
// Installs prompt for the whole process (not owned; it must outlive its use); null restores
// the headless prompt.
void SetUserPrompt(UserPrompt* prompt);

// MessageBoxW through the installed prompt.
int MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// Splits a Windows filter string ("name\0pattern\0name\0pattern\0\0") into its lines; a name
// without a pattern is dropped.
std::vector<FileFilter> ParseFileFilter(std::wstring_view filter);

}  // namespace plat
