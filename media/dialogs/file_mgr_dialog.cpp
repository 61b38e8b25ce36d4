#include "media/dialogs/file_mgr_dialog.h"

plat::HWND CFileMgrDialog::CreateForFiles(plat::HWND, const std::list<std::wstring>&, const std::wstring&) {
  return nullptr;
}
void CFileMgrDialog::StartExport(int) {}
void CFileMgrDialog::StartImport(int) {}
std::wstring CFileMgrDialog::TitleOf(int) { return {}; }
std::wstring CFileMgrDialog::RunningTextOf(int) { return {}; }
std::wstring CFileMgrDialog::UnitOf(int) { return {}; }
std::wstring CFileMgrDialog::ResultText(int, int, bool) { return {}; }
ui::LRESULT CFileMgrDialog::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}
ui::LRESULT CFileMgrDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  return CUIDialogBase::OnCreate(wparam, lparam, handled);
}
ui::LRESULT CFileMgrDialog::OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  return CUIDialogBase::OnClose(wparam, lparam, handled);
}
void CFileMgrDialog::OnFinalMessage(ui::HWND) { delete this; }
void CFileMgrDialog::Notify(ui::TNotifyUI& msg) { CUIDialogBase::Notify(msg); }
std::list<std::wstring> CFileMgrDialog::Sendable() const { return files_; }
void CFileMgrDialog::ShowResult(int, bool) {}
void CFileMgrDialog::SetProgress(int) {}
void CFileMgrDialog::OpenResult() {}
