#include "media/pages/file_manager_base.h"

#include <algorithm>

CFileManagerBase::~CFileManagerBase() = default;

void CFileManagerBase::FillThumbBitmap(const std::map<int, std::wstring>&) {}

void CFileManagerBase::OnPullPictures(const unsigned char*, plat::DWORD) {}

void CFileManagerBase::StopThreads() {}

ui::CControlUI* CFileManagerBase::CreateControl(const wchar_t*) { return nullptr; }

void CFileManagerBase::OnDeleteDone(const std::list<std::wstring>&) {}

void CFileManagerBase::RemoveEntries(std::list<std::wstring>) {}

bool CFileManagerBase::SetSelected(const std::wstring& path, bool checked) {
  std::lock_guard lock(selection_lock_);
  if (!path.empty()) {
    const auto it = std::find(selection_.begin(), selection_.end(), path);
    if (checked && it == selection_.end()) selection_.push_back(path);
    if (!checked && it != selection_.end()) selection_.erase(it);
  }
  return !selection_.empty();
}

bool CFileManagerBase::IsSelected(const std::wstring& path) const {
  std::lock_guard lock(selection_lock_);
  return std::find(selection_.begin(), selection_.end(), path) != selection_.end();
}

std::list<std::wstring> CFileManagerBase::Selection() const {
  std::lock_guard lock(selection_lock_);
  return selection_;
}

bool CFileManagerBase::HasSelection() const {
  std::lock_guard lock(selection_lock_);
  return !selection_.empty();
}

void CFileManagerBase::ClearSelection() {
  std::lock_guard lock(selection_lock_);
  selection_.clear();
}

int FindLastBackslash(const std::wstring& text) {
  const std::size_t at = text.rfind(L'/');
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}
