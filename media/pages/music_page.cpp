#include "media/pages/music_page.h"

CAudioUI::~CAudioUI() = default;

void CAudioUI::Init(CMediaManager* manager, MediaStore* store) {
  manager_ = manager;
  store_ = store;
}
void CAudioUI::Reset(bool) {}
void CAudioUI::Fill() {}
void CAudioUI::OnLoadDone() {}
void CAudioUI::Clear() {}
void CAudioUI::SetMode(int) {}
bool CAudioUI::Notify(ui::TNotifyUI&) { return false; }
int CAudioUI::OnTransferDone(int) { return 0; }
void CAudioUI::OnDeleteDone(const std::list<std::wstring>&) {}
void CAudioUI::RemoveEntries(std::list<std::wstring>) {}
void CAudioUI::SetAllChecked(bool) {}
void CAudioUI::OnItemCheck(ui::CControlUI*, bool) {}
int CAudioUI::RowCount() const { return 0; }
void CAudioUI::AddTopItem() {}
void CAudioUI::UpdateButtons() {}
