#include "media/pages/file_manager_base.h"

bool CFileManagerBase::AskAndExport(int, ui::CControlUI*) { return false; }

bool CFileManagerBase::AskAndImport(int, const std::wstring&, const std::wstring&, ui::CControlUI*) {
  return false;
}

int CFileManagerBase::ExportSelected(int code) { return OnTransferDone(code); }

void CFileManagerBase::ImportFiles(int code) { OnTransferDone(code); }

void CFileManagerBase::ExportList(std::list<std::wstring>) {}

void CFileManagerBase::ShowDeleteDialog(const wchar_t*) {}
