// A window with the app manager page's four media containers and a media manager bound to it,
// for tests of the grid pages: clicks go to the page of the selected type as the app manager
// page hands them on, and the count labels are recorded.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/records/media_item_info.h"
#include "media/manager/media_entries.h"
#include "media/manager/media_manager.h"
#include "shell/pages/app_manager/media_host.h"
#include "ui/tests/support/test_window.h"

// The app manager page's window, as far as the media pages use it: it runs the work the media
// manager hands to the page's thread.
class MediaPageWindow : public TestWindow {
 public:
  using TestWindow::TestWindow;

 protected:
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
};

class GridPageWindow : public IMediaPage, public ui::INotifyUI {
 public:
  explicit GridPageWindow(int width = 1000, int height = 700);
  ~GridPageWindow();

  CMediaManager& Manager() { return manager_; }
  TestWindow& Window() { return window_; }
  ui::CPaintManagerUI& Paint() { return window_.Manager(); }
  template <typename Page>
  Page* PageOf(int type) {
    return static_cast<Page*>(manager_.Page(type));
  }
  // The tab of type shows, and its page gets the clicks.
  void Select(int type);
  // The count label of a type, -1 when never set.
  int Count(int type);
  // Lays the window out as a paint would.
  void Layout() { window_.Manager().UpdateLayout(); }

  void UpdateMediaCount(int count, int type) override;
  std::uint64_t ConnectStamp() const override { return 1; }
  void Notify(ui::TNotifyUI& msg) override;

 private:
  MediaPageWindow window_;
  CMediaManager manager_;
  int type_ = kMediaCameraPhotos;
  std::mutex mutex_;
  std::map<int, int> counts_;
};

// Noon of a day of 2024, local time, in milliseconds.
plat::INT64 DayOf2024(int month, int day);
// Entries of one type: for each (month, day) an entry with id 1, 2, ..., the path
// "/sdcard/DCIM/<id><extension>", a length of 7 s and a size of 2 MB.
std::list<MediaItemInfo> DatedEntries(const std::vector<std::pair<int, int>>& dates,
                                      const std::wstring& extension = L".mp4");
// The same entries as the agent lists them, read through the index of that list (each entry
// read from the list's text when it is needed), with their thumbnails in "/thumbs/".
MediaEntries IndexedEntries(const std::vector<std::pair<int, int>>& dates, const std::wstring& extension = L".mp4");
