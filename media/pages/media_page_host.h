// What a media page asks of the media manager that hosts it: its window, its drawing, the
// reload of a list and the tab counts. Pages know the manager through this alone.
//
// Threads: the page's UI thread, except where a method says otherwise.
#pragma once

#include <string>

#include "platform/base/gui_types.h"
#include "platform/base/win_types.h"

namespace ui {
class CPaintManagerUI;
}  // namespace ui

class CFileManagerBase;

class IMediaPageHost {
 public:
  // The app manager page's paint manager, in whose window every page builds its controls.
  virtual ui::CPaintManagerUI* PaintManager() const = 0;
  // The top-level window the app manager page lies in: the owner of the media dialogs.
  virtual plat::HWND ParentWindow() const = 0;
  // The padding of the empty-state panels for a views mode (1 restored, 0 maximised).
  virtual plat::RECT EmptyPanelPadding(int mode) const = 0;
  // This phone's thumbnail folder (ends with '/'); empty before the first connect.
  virtual std::wstring ThumbFolder() const = 0;
  // The page of a type (0 camera, 1 pictures, 2 music, 3 video).
  virtual CFileManagerBase* Page(int type) const = 0;
  // Sends the list request of one type (a page's refresh, the reload after an import).
  virtual void PostReferType(int type) = 0;
  // Sets the count label of a type (a negative count shows 0). Any thread.
  virtual void UpdateMediaCount(int count, int type) = 0;

 protected:
  ~IMediaPageHost() = default;
};
