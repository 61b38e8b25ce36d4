/*
 * Runs the grid pages in a real window with a media manager but without the rest of the
 * application. The manager hands work to the window, which runs it in its message handler; clicks
 * come from the paint manager to Notify and go on to the page of the selected type. Count updates
 * come back from the manager and are kept in a map under a lock. The set-up and the tear-down have
 * a fixed order, since the manager needs the window alive for as long as it has work to hand over.
 * The entry builders at the end supply matching test data, either as plain records or through the
 * JSON list index.
 */
#include "media/tests/support/grid_page_window.h"

#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "foundation/json/json_utility.h"
#include "media/pages/file_manager_base.h"
#include "platform/base/code_page.h"
#include "shell/pages/pages.h"
#include "ui/layouts/layouts.h"
#include "ui/base/skin.h"
#include "ui/testing/test_driver.h"

namespace {

// Select uses the media type as the index of a tab, so the order of these four layouts has to
// follow the values of the types.
constexpr wchar_t kLayout[] = LR"(<Window>
  <TabLayout name="tabs">
    <VerticalLayout name="vlayout_camera"/>
    <VerticalLayout name="vlayout_exceptcamera"/>
    <VerticalLayout name="vlayout_audio"/>
    <VerticalLayout name="vlayout_video"/>
  </TabLayout>
</Window>)";

}  // namespace

// Calls handed over by the manager are taken first; what is not such a call goes to the ordinary
// test window.
ui::LRESULT MediaPageWindow::HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
  if (RunPageCall(message, lparam)) return 0;
  return TestWindow::HandleMessage(message, wparam, lparam);
}

// The window is opened before the manager is bound to it, so that the layouts the pages go into
// exist by then. The last pump runs what the set-up posted.
GridPageWindow::GridPageWindow(int width, int height) : window_(kLayout) {
  ui::SetSkinFolder(L"" QUIL_SOURCE_DIR "/skin");
  window_.Open(width, height);
  manager_.Init(this, &window_.Manager());
  window_.Manager().AddNotifier(this);
  ui::testing::PumpMessages();
}

// Clicks are cut off first, so none reaches a page while the manager stops. The window is
// destroyed last, because the pump before it still needs it to receive the remaining calls.
GridPageWindow::~GridPageWindow() {
  window_.Manager().RemoveNotifier(this);
  manager_.Shutdown();
  // Work the manager handed over before it stopped still runs (and frees what it holds).
  ui::testing::PumpMessages();
  plat::DestroyWindow(window_.GetHWND());
}

// The tab and type_ change together; otherwise clicks would go to the page of a hidden tab.
void GridPageWindow::Select(int type) {
  type_ = type;
  window_.Find<ui::CTabLayoutUI>(L"tabs")->SelectItem(type);
}

// -1 tells a label that was never set from one set to 0.
int GridPageWindow::Count(int type) {
  std::lock_guard lock(mutex_);
  const auto found = counts_.find(type);
  return found != counts_.end() ? found->second : -1;
}

void GridPageWindow::UpdateMediaCount(int count, int type) {
  std::lock_guard lock(mutex_);
  counts_[type] = count;
}

// Passes on clicks alone, and drops them when the selected type has no page.
void GridPageWindow::Notify(ui::TNotifyUI& msg) {
  if (msg.sType == ui::kNotifyClick && msg.pSender != nullptr) {
    if (CFileManagerBase* page = manager_.Page(type_)) page->Notify(msg);
  }
}

plat::INT64 DayOf2024(int month, int day) {
  std::tm local{};
  // tm_year counts from 1900, so 124 is 2024, and months count from 0.
  local.tm_year = 124;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // Lets mktime find out whether summer time applies on that day; a fixed value would shift the
  // hour for part of the year.
  local.tm_isdst = -1;
  return static_cast<plat::INT64>(std::mktime(&local)) * 1000;
}

// Ids follow the order of dates, starting at 1, and path, name and title are made from the id, so
// a test can work out the path from a place in the list.
std::list<MediaItemInfo> DatedEntries(const std::vector<std::pair<int, int>>& dates, const std::wstring& extension) {
  std::list<MediaItemInfo> entries;
  int id = 1;
  for (const auto& [month, day] : dates) {
    MediaItemInfo entry;
    entry.OrigId = id;
    entry.DataPath = L"/sdcard/DCIM/" + std::to_wstring(id) + extension;
    entry.DisplayName = std::to_wstring(id) + extension;
    entry.Title = std::to_wstring(id);
    entry.DateTaken = DayOf2024(month, day);
    // The same for each entry, so dates that differ in a test come from DateTaken.
    entry.Modified = DayOf2024(12, 1);
    entry.Duration = 7000;
    entry.Size = 2 * 1024 * 1024;
    entry.PreviewSize = entry.Size;
    entries.push_back(entry);
    ++id;
  }
  return entries;
}

MediaEntries IndexedEntries(const std::vector<std::pair<int, int>>& dates, const std::wstring& extension) {
  std::string data;
  const std::list<MediaItemInfo> entries = DatedEntries(dates, extension);
  for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
    if (!data.empty()) data += ",";
    // The texts are put in without escaping, so the extension must not hold quotes or backslashes.
    data += "{\"origId\":" + std::to_string(entry->OrigId) + ",\"dataPath\":\"" + plat::WideToUtf8(entry->DataPath) +
            "\",\"displayName\":\"" + plat::WideToUtf8(entry->DisplayName) + "\",\"title\":\"" +
            plat::WideToUtf8(entry->Title) + "\",\"dateTaken\":" + std::to_string(entry->DateTaken) +
            ",\"modi\":" + std::to_string(entry->Modified) + ",\"duration\":" + std::to_string(entry->Duration) +
            ",\"size\":" + std::to_string(entry->Size) + "}";
  }
  // Held by a shared pointer because the entries are read from this text later on, when this
  // function has long returned.
  const auto text = std::make_shared<const std::string>(R"({"result":0,"total":)" + std::to_string(entries.size()) +
                                                        R"(,"beginId":0,"endId":0,"data":[)" + data + "]}");
  MediaListIndex index;
  CJsonUtility::IndexPDAProxyMediaLst(nullptr, &index, kMediaCameraPhotos, *text, nullptr, nullptr);
  // The slots were made from this very text and are of use only together with it, so both are
  // handed over at once.
  return MediaEntries(text, std::move(index.slots), kMediaCameraPhotos, L"/thumbs/");
}
