// What the picture and video pages share: a tab built from its own layout into the app manager
// page's container, a toolbar (select all, import, export, delete, refresh), a month grid of
// tiles, and an empty-state panel. The page shows a copy of its store's entries; a check box
// changed in the grid changes the selection and the delete and export buttons with it.
//
// Threads: the page's UI thread only (the media manager hands its fill items over to it).
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "media/pages/file_manager_base.h"
#include "media/tile/tile_grid.h"
#include "ui/layouts/dialog_builder.h"

namespace ui {
class CCheckBoxUI;
}

// The names of one grid page's controls.
struct TileGridPageNames {
  const wchar_t* container;  // the app manager's tab container the layout is built into
  const wchar_t* layout;     // the tab's layout file
  const wchar_t* grid;
  const wchar_t* title;
  const wchar_t* select_all;
  const wchar_t* add;
  const wchar_t* export_button;
  const wchar_t* del;
  const wchar_t* refresh;
  const wchar_t* loading;
  const wchar_t* empty;
  const wchar_t* failed;  // the panel of a list that could not be read
};

class CTileGridPage : public CFileManagerBase, public ui::IDialogBuilderCallback {
 public:
  ~CTileGridPage() override;

  void Init(IMediaPageHost* manager, MediaStore* store) override;
  void Reset(bool keep) override;
  void Fill() override;
  void FillThumbBitmap(const std::map<int, std::wstring>& thumbs) override;
  void OnLoadDone() override;
  void OnLoadFailed() override;
  void Clear() override;
  void SetMode(int flag) override;
  void RemoveEntries(std::list<std::wstring> paths) override;
  // Tiles of layouts ("PicView"); a page may know more.
  ui::CControlUI* CreateControl(const wchar_t* class_name) override;

  CTileGrid& Grid() { return grid_; }
  int TilesPerRow() const { return grid_.PerRow(); }
  // The entries in grid order.
  TileGridEntries Shown() const { return grid_.Shown(); }
  ui::CControlUI* Control(const wchar_t* name) const;

 protected:
  CTileGridPage(int type, const TileGridPageNames& names, bool show_bar);

  // The page's texts on a new tile (tooltip, bar).
  virtual void DecorateTile(const MediaItemInfo& entry, CPicUI& tile, const std::wstring& day) = 0;
  // The grid's own clicks: select all, a month's box, a tile, a tile's box. True when handled.
  bool NotifyGrid(ui::TNotifyUI& msg);
  // Delete and export follow the selection.
  void UpdateButtons();
  // The grid laid out again from the store; the checks of files still there stay.
  void Rebuild();
  // Reset's work, which a page's own Reset adds to.
  void ResetGrid(bool keep);
  // Selection and tiles forgotten, refresh on, animation off; the store's entries dropped
  // unless keep.
  void ClearData(bool keep);
  // The empty-state panel exactly when the store is empty; refresh on, animation off.
  void ShowLoaded();
  // The failure panel; refresh on, animation off.
  void ShowFailed();

  int type_;
  TileGridPageNames names_;
  bool show_bar_;
  ui::CPaintManagerUI* paint_manager_ = nullptr;
  ui::CContainerUI* grid_list_ = nullptr;
  ui::CControlUI* title_ = nullptr;
  ui::CCheckBoxUI* select_all_ = nullptr;
  ui::CControlUI* btn_add_ = nullptr;
  ui::CControlUI* btn_export_ = nullptr;
  ui::CControlUI* btn_delete_ = nullptr;
  ui::CControlUI* btn_refresh_ = nullptr;
  ui::CControlUI* loading_ = nullptr;
  ui::CControlUI* empty_panel_ = nullptr;
  ui::CControlUI* failed_panel_ = nullptr;
  ui::CDialogBuilder layout_builder_;
  // The page shows its list as loaded (not waiting for it since its last reset), or as failed.
  bool loaded_ = false;
  bool failed_ = false;
  CTileGrid grid_;
  // A copy of the store's entries, which the grid shows.
  MediaEntries entries_;
  // The entries' indices by the low 32 bits of their id, as thumbnail replies name them (made at
  // the first reply).
  std::multimap<int, std::size_t> by_id_;
};
