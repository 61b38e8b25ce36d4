/*
 * Routes message boxes and file dialogs to whichever UserPrompt is installed, with a built-in
 * headless one as the fallback. The free MessageBox looks the prompt up on each call, so a change
 * made by SetUserPrompt takes effect from the next question on. ParseFileFilter stands apart and
 * turns a Windows filter string into the list that a FileDialogRequest carries.
 */
#include "platform/system/user_prompt.h"

#include <atomic>

#include "platform/system/debug_output.h"

namespace plat {
namespace {

void Log(const std::wstring& text) { OutputDebugString((L"headless prompt: " + text + L"\n").c_str()); }

class HeadlessPrompt : public UserPrompt {
 public:
  int MessageBox(HWND /*owner*/, const std::wstring& text, const std::wstring& caption,
                 UINT type) override {
    // The answer must be a button the box really has: MB_YESNO has no Cancel, so it gets IDNO, and
    // a box with only OK keeps IDOK.
    int answer = IDOK;
    // The mask removes icon and default-button bits: MB_YESNO | MB_ICONQUESTION is 0x24 and
    // becomes 0x04.
    switch (type & MB_TYPEMASK) {
      case MB_OKCANCEL:
      case MB_YESNOCANCEL:
      case MB_RETRYCANCEL:
        answer = IDCANCEL;
        break;
      case MB_YESNO:
        answer = IDNO;
        break;
      case MB_ABORTRETRYIGNORE:
        answer = IDABORT;
        break;
      default:
        break;
    }
    Log(L"message box [" + caption + L"] [" + text + L"] answered " + std::to_wstring(answer));
    return answer;
  }

  std::vector<std::wstring> GetOpenFileNames(const FileDialogRequest& request) override {
    Log(L"open dialog [" + request.title + L"] cancelled");
    return {};
  }

  std::wstring GetSaveFileName(const FileDialogRequest& request) override {
    Log(L"save dialog [" + request.title + L"] cancelled");
    return L"";
  }

  std::wstring BrowseForFolder(const FolderDialogRequest& request) override {
    Log(L"folder dialog [" + request.title + L"] cancelled");
    return L"";
  }
};

HeadlessPrompt g_headless;
// Null means that g_headless answers.
std::atomic<UserPrompt*> g_prompt{nullptr};

}  // namespace

UserPrompt& GetUserPrompt() {
  UserPrompt* prompt = g_prompt.load();
  return prompt ? *prompt : g_headless;
}

void SetUserPrompt(UserPrompt* prompt) { g_prompt.store(prompt); }

int MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return GetUserPrompt().MessageBox(owner, text ? text : L"", caption ? caption : L"", type);
}

std::vector<FileFilter> ParseFileFilter(std::wstring_view filter) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start < filter.size()) {
    const size_t end = filter.find(L'\0', start);
    const size_t stop = end == std::wstring_view::npos ? filter.size() : end;
    if (stop == start) break;  // the closing double zero
    parts.emplace_back(filter.substr(start, stop - start));
    start = stop + 1;
  }
  std::vector<FileFilter> filters;
  // Parts pair up as name and pattern; with three parts, i + 1 < 3 stops after the first pair.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) filters.push_back({parts[i], parts[i + 1]});
  return filters;
}

}  // namespace plat
