// CUtilityFuncs: the GUI's windows found by class and title, and the file choosers.
#include "foundation/utility/utility_funcs.h"
#include "platform/system/user_prompt.h"
#include "platform/window/window.h"

namespace {

constexpr wchar_t kMainFrameClass[] = L"QuilMAMainFrameWnd";
constexpr wchar_t kMainFrameTitle[] = L"Dunmerra";

// Class and title must both match. The null check matters: FindWindowEx with a null parent
// searches the top-level windows, so a window outside the main frame could be returned.
plat::HWND FindMainFrameChild(const wchar_t* class_name, const wchar_t* title) {
  plat::HWND main_frame = CUtilityFuncs::FindMainFrameWindow();
  return main_frame ? plat::FindWindowEx(main_frame, nullptr, class_name, title) : nullptr;
}

// Looks for a dot only after the last '/', so a dot in a folder name does not count: "/a.b/pic"
// has no extension, "/a.b/pic.png" has one. A name that merely starts or ends with a dot counts as
// having one.
bool HasExtension(const std::wstring& path) {
  const size_t slash = path.rfind(L'/');
  return path.find(L'.', slash == std::wstring::npos ? 0 : slash + 1) != std::wstring::npos;
}

}  // namespace

plat::HWND CUtilityFuncs::FindMainFrameWindow() { return plat::FindWindow(kMainFrameClass, kMainFrameTitle); }

plat::HWND CUtilityFuncs::FindAppManagerWindow() {
  return FindMainFrameChild(L"QuilAppManagerWnd", L"QuilAppManagerUI");
}

plat::HWND CUtilityFuncs::FindConnectWizardWindow() {
  return FindMainFrameChild(L"QuilMAConnectWizardWnd", L"QuilWizardUI");
}

plat::HWND CUtilityFuncs::GetConnectWizardWindow() { return FindConnectWizardWindow(); }

plat::HWND CUtilityFuncs::FindHomePageWindow() {
  return FindMainFrameChild(L"QuilHomepageWnd", L"QuilHomePageUI");
}

// Searched among the top-level windows, so unlike the three lookups above it does not depend on
// the main frame being open.
plat::HWND CUtilityFuncs::FindFileMgrDialogWindow() {
  return plat::FindWindow(L"QuilFileMgrDialogWnd", L"QuilFileMgrDialogUI");
}

// On Windows this lets WM_COPYDATA through from processes of lower integrity, which the system
// otherwise blocks.
void CUtilityFuncs::AllowCopyDataMessage() {
  plat::ChangeWindowMessageFilter(plat::WM_COPYDATA, plat::MSGFLT_ADD);
}

// Only the first chosen file is returned; an empty string means that none was chosen.
std::wstring CUtilityFuncs::ShowOpenApkDialog(plat::HWND owner) {
  plat::FileDialogRequest request;
  request.owner = owner;
  request.title = L"安装本地应用";
  request.filters = {{L"Android安装包(*.apk)", L"*.apk"}};
  request.file_must_exist = true;
  const std::vector<std::wstring> files = plat::GetUserPrompt().GetOpenFileNames(request);
  return files.empty() ? L"" : files.front();
}

// The list is replaced, not extended, so earlier entries are gone even when the user picks
// nothing. With a null list no dialog is shown.
void CUtilityFuncs::ShowOpenFilesDialog(plat::HWND owner, const std::wstring& filter,
                                        std::vector<std::wstring>* files) {
  if (!files) return;
  plat::FileDialogRequest request;
  request.owner = owner;
  request.title = L"导入";
  request.filters = plat::ParseFileFilter(filter);
  request.multi_select = true;
  request.file_must_exist = true;
  *files = plat::GetUserPrompt().GetOpenFileNames(request);
}

// The path is written only when a name was chosen; after a cancel it keeps its old value, so the
// caller should clear it first to tell the two apart.
void CUtilityFuncs::ShowSaveFileDialog(plat::HWND owner, const std::wstring& file_name,
                                       const std::wstring& initial_folder, std::wstring* path) {
  plat::FileDialogRequest request;
  request.owner = owner;
  request.filters = {{L"*.png", L"*.png"}};
  request.file_name = file_name;
  request.initial_folder = initial_folder;
  request.overwrite_prompt = true;
  std::wstring chosen = plat::GetUserPrompt().GetSaveFileName(request);
  if (chosen.empty() || !path) return;
  // "/home/u/shot" becomes "/home/u/shot.png", while "/home/u/shot.jpg" keeps the extension the
  // user typed.
  if (!HasExtension(chosen)) chosen += L".png";
  *path = chosen;
}

std::wstring CUtilityFuncs::BrowseForFolder(plat::HWND owner, const std::wstring& initial_folder) {
  plat::FolderDialogRequest request;
  request.owner = owner;
  request.title = L"请选择目录";
  request.initial_folder = initial_folder;
  return plat::GetUserPrompt().BrowseForFolder(request);
}
