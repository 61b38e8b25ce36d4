// The video tab: the phone's videos as a month grid of tiles with their length on a bar, and the
// buttons to refresh, import video files, export the checked videos and delete them.
#pragma once

#include <list>
#include <string>

#include "media/tile/tile_grid_page.h"

class CVideoUI : public CTileGridPage {
 public:
  CVideoUI();

  bool Notify(ui::TNotifyUI& msg) override;
  int OnTransferDone(int code) override;
  void OnDeleteDone(const std::list<std::wstring>& deleted) override;

 protected:
  void DecorateTile(const MediaItemInfo& entry, CPicUI& tile, const std::wstring& day) override;
};

// The tooltip of a grid tile: name, date and size, a line each.
std::wstring TileToolTip(const MediaItemInfo& entry, const std::wstring& day);
