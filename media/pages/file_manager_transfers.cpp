// The transfers and the delete dialog of a media page.
#include <vector>

#include "foundation/utility/utility_funcs.h"
#include "media/dialogs/delete_dialog.h"
#include "media/dialogs/file_mgr_dialog.h"
#include "media/pages/file_manager_base.h"
#include "media/pages/media_page_host.h"
#include "ui/core/control.h"

namespace {

plat::HWND ParentOf(IMediaPageHost* manager) { return manager ? manager->ParentWindow() : nullptr; }

}  // namespace

bool CFileManagerBase::AskAndExport(int code, ui::CControlUI* button) {
  // Emptied before asking, so a cancelled choice leaves no folder from an earlier export behind.
  export_folder_.clear();
  const std::wstring folder = CUtilityFuncs::BrowseForFolder(ParentOf(manager_));
  if (folder.empty()) return false;
  export_folder_ = folder;
  if (button) button->SetEnabled(false);
  ExportSelected(code);
  return true;
}

bool CFileManagerBase::AskAndImport(int code, const std::wstring& filter_name, const std::wstring& pattern,
                                    ui::CControlUI* button) {
  // The filter is name, zero, pattern, zero, zero. The zeros are pushed one by one because they
  // are part of the text: "Music" and "*.mp3" give Music\0*.mp3\0\0.
  std::wstring filter = filter_name;
  filter.push_back(L'\0');
  filter += pattern;
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  std::vector<std::wstring> files;
  CUtilityFuncs::ShowOpenFilesDialog(ParentOf(manager_), filter, &files);
  if (files.empty()) return false;
  import_list_.assign(files.begin(), files.end());
  if (button) button->SetEnabled(false);
  ImportFiles(code);
  return true;
}

// The transfer dialog runs modally on this thread and deletes itself when closed.
int CFileManagerBase::ExportSelected(int code) {
  const int last = FindLastBackslash(export_folder_);
  // For "D:/out" the last slash is at 2 and the last character at 5, so a slash is added;
  // "D:/out/" has both at 6 and stays.
  if (last < 0 || last != static_cast<int>(export_folder_.size()) - 1) export_folder_ += L'/';
  auto* dialog = new CFileMgrDialog;
  if (dialog->CreateForFiles(ParentOf(manager_), Selection(), export_folder_)) {
    dialog->StartExport(code);
    dialog->ShowModal();
  } else {
    // It was never shown, so no closing will delete it.
    delete dialog;
  }
  // Runs even when the dialog could not be created, so the page can enable its button again.
  return OnTransferDone(code);
}

void CFileManagerBase::ImportFiles(int code) {
  auto* dialog = new CFileMgrDialog;
  if (dialog->CreateForFiles(ParentOf(manager_), import_list_, L"")) {
    dialog->StartImport(code);
    dialog->ShowModal();
  } else {
    delete dialog;
  }
  OnTransferDone(code);
}

// Takes its paths from the caller and leaves the selection alone; the picture preview exports its
// one picture this way.
void CFileManagerBase::ExportList(std::list<std::wstring> paths) {
  const int last = FindLastBackslash(export_folder_);
  if (last < 0 || last != static_cast<int>(export_folder_.size()) - 1) export_folder_ += L'/';
  auto* dialog = new CFileMgrDialog;
  if (dialog->CreateForFiles(ParentOf(manager_), paths, export_folder_)) {
    dialog->StartExport(kTransferImportCamera);
    dialog->ShowModal();
  } else {
    delete dialog;
  }
}

void CFileManagerBase::ShowDeleteDialog(const wchar_t* kind) {
  (new CDeleteDialog)->Show(ParentOf(manager_), this, Selection(), kind);
}
