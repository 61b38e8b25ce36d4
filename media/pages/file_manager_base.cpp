/*
 * Keeps the user's selection of phone paths and gives empty bodies to the hooks a page may leave
 * out. The selection is a list in checking order plus a map from each path to its place in that
 * list. Both change together under selection_lock_, so a path can be tested or taken out without
 * walking the list.
 */
#include "media/pages/file_manager_base.h"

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
    const auto found = selected_at_.find(path);
    // A path checked twice is held once and keeps its first place.
    if (checked && found == selected_at_.end()) selected_at_.emplace(path, selection_.insert(selection_.end(), path));
    if (!checked && found != selected_at_.end()) {
      // The list node goes first, since its iterator lives in the map entry erased next.
      selection_.erase(found->second);
      selected_at_.erase(found);
    }
  }
  return !selection_.empty();
}

bool CFileManagerBase::IsSelected(const std::wstring& path) const {
  std::lock_guard lock(selection_lock_);
  return selected_at_.count(path) != 0;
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
  selected_at_.clear();
}

int FindLastBackslash(const std::wstring& text) {
  const std::size_t at = text.rfind(L'/');
  return at == std::wstring::npos ? -1 : static_cast<int>(at);
}
