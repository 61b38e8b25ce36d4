#include "media/dialogs/delete_dialog.h"

CDeleteDialog::CDeleteDialog(plat::DWORD reply_wait_ms) : reply_wait_ms_(reply_wait_ms) {}
void CDeleteDialog::Show(plat::HWND, CFileManagerBase*, std::list<std::wstring>, const std::wstring&) {}
std::string CDeleteDialog::BuildDeleteCommand(const std::wstring&, const std::wstring&) { return {}; }
const wchar_t* CDeleteDialog::CountWord(const std::wstring&) { return L""; }
ui::LRESULT CDeleteDialog::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  return CUIDialogBase::HandleMessage(message, wparam, lparam);
}
ui::LRESULT CDeleteDialog::OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) {
  return CUIDialogBase::OnCreate(wparam, lparam, handled);
}
void CDeleteDialog::OnFinalMessage(ui::HWND) { delete this; }
void CDeleteDialog::Notify(ui::TNotifyUI& msg) { CUIDialogBase::Notify(msg); }
void CDeleteDialog::SetCount(int) {}
void CDeleteDialog::StartDeleting() {}
void CDeleteDialog::DeleteNext() {}
void CDeleteDialog::OnFileDone(bool) {}
void CDeleteDialog::Finish() {}
