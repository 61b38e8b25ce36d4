// What the app manager page offers the media tabs (camera photos, pictures, music, video) and
// what it asks of whoever runs them. The page owns one IMediaHost; until the media pages are
// built it is CInertMediaHost, which shows nothing and answers nothing.
//
// Threads: every call comes on the page's own thread ("MgrUITHread") except where a method
// says otherwise. Media types: 0 camera, 1 pictures, 2 music, 3 video.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/gui_types.h"
#include "platform/base/win_types.h"

namespace ui {
class CControlUI;
class CPaintManagerUI;
}  // namespace ui

// The page, as the media side sees it.
class IMediaPage {
 public:
  // The tab text of a type becomes its name and the count ("相机照片  12"); the frame is told.
  // Callable from any thread.
  virtual void UpdateMediaCount(int count, int type) = 0;
  // The generation of the current connection: one more at every connect, so answers tagged
  // with another one are stale.
  virtual std::uint64_t ConnectStamp() const = 0;

 protected:
  ~IMediaPage() = default;
};

class IMediaHost {
 public:
  virtual ~IMediaHost() = default;
  // Once, after the page's layout was built: its containers ("vlayout_camera",
  // "vlayout_exceptcamera", "vlayout_audio", "vlayout_video") are found through manager; each
  // media page builds its own layout into its container.
  virtual void Init(IMediaPage* page, ui::CPaintManagerUI* manager) = 0;
  // A phone connected: the media lists are requested.
  virtual void Begin() = 0;
  // The phone went away: running requests stop, the tabs are emptied.
  virtual void StopAll() = 0;
  // The page is closing: after this no call comes and no thread of the host runs.
  virtual void Shutdown() = 0;
  // A media tab became current (its type); a thumbnail request may start.
  virtual void SelectType(int type) = 0;
  // Maximised (0) or restored (1) views.
  virtual void SetViewsMode(int mode) = 0;
  // A media answer of the services program (codes 0x7C02-0x7C04): the host owns the heap
  // buffer from here on and frees it with delete[].
  virtual void OnMediaAnswer(plat::UINT code, plat::WPARAM length, unsigned char* buffer) = 0;
  // A click the page does not handle itself, while the tab of type is selected.
  virtual void OnClick(int type, ui::CControlUI* sender) = 0;
  // A control of a media layout the builder does not know ("PicView"), or null.
  virtual ui::CControlUI* CreateControl(const wchar_t* class_name) = 0;
};

// Shows empty media tabs and frees what it is handed.
class CInertMediaHost : public IMediaHost {
 public:
  void Init(IMediaPage*, ui::CPaintManagerUI*) override {}
  void Begin() override {}
  void StopAll() override {}
  void Shutdown() override {}
  void SelectType(int) override {}
  void SetViewsMode(int) override {}
  void OnMediaAnswer(plat::UINT, plat::WPARAM, unsigned char* buffer) override { delete[] buffer; }
  void OnClick(int, ui::CControlUI*) override {}
  ui::CControlUI* CreateControl(const wchar_t*) override { return nullptr; }
};

// The padding of the empty-state panels, the page's and the media tabs', when the frame is
// maximised on a work area whose right and bottom are given (negative values kept as computed).
inline plat::RECT MaximizedPadding(int work_right, int work_bottom) {
  return plat::RECT{(work_right - 173 - 825) / 2, (work_bottom - 138 - 600) / 2, 0, 0};
}
