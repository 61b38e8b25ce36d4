// The month grid of the picture and video pages: for each month a header (layout 411), then
// rows (layout 412) of at most a row's count of tiles. Months are keyed by the date the store
// sorts its list by, so a month's tiles all sit under its one header, in list order, and
// "check this month" checks exactly that month. The grid keeps a map from phone path to tile
// and checks tiles, rows, months or everything; each change of a check box is reported.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/records/media_item_info.h"
#include "media/tile/tile_ui.h"
#include "ui/container.h"
#include "ui/dialog_builder.h"

constexpr int kMonthHeaderLayout = 411;
constexpr int kTileRowLayout = 412;
// Tiles in a row of the normal-size window.
constexpr int kTilesPerRow = 5;

// One line of a month grid: a month's header, or a row of its entries.
struct TileGridLine {
  bool header = false;
  std::wstring month;
  std::vector<MediaItemInfo*> entries;
};

// The month ("%Y-%m") and day ("%Y-%m-%d") of an entry, from the date the list is sorted by.
std::wstring MonthOf(const MediaItemInfo& entry, std::wstring* day = nullptr);

// The lines of the grid: months in the order they first occur, each month's entries in list
// order, per_row (at least 1) to a row.
std::vector<TileGridLine> LayOutMonths(const std::vector<MediaItemInfo*>& entries, int per_row);

class CTileGrid {
 public:
  // A tile made for an entry (its tooltip and bar are the page's), with the entry's day.
  using TileMade = std::function<void(MediaItemInfo& entry, CPicUI& tile, const std::wstring& day)>;
  // A check box of a tile changed: the phone path and its new state.
  using CheckChanged = std::function<void(const std::wstring& path, bool checked)>;

  // list is the page's container for the grid; builder callback: the owner's (tiles in a
  // layout). False when a layout cannot be read.
  bool Init(ui::CPaintManagerUI* manager, ui::CContainerUI* list, ui::IDialogBuilderCallback* callback);
  void SetCheckChanged(CheckChanged changed) { check_changed_ = std::move(changed); }
  void SetPerRow(int per_row) { per_row_ = per_row > 0 ? per_row : 1; }
  int PerRow() const { return per_row_; }

  // Rebuilds the grid from entries (in display order); a tile shows its entry's thumbnail
  // when it has one. Returns the entries in grid order.
  std::vector<MediaItemInfo*> Fill(const std::vector<MediaItemInfo*>& entries, bool show_bar, const TileMade& made);
  // Removes every line and forgets the tiles.
  void Clear();
  // The tile content of a phone path, or null.
  ui::CControlUI* TileOf(const std::wstring& path) const;
  const std::map<std::wstring, ui::CControlUI*>& Tiles() const { return tiles_; }

  // Check operations; with show, a tile's check box shows while checked (and its bar, when it
  // has one, while not).
  void SetTileChecked(ui::CControlUI* content, bool checked, bool show);
  void SetRowChecked(ui::CControlUI* piclayout, bool checked);
  // header: a month's header ("grpnameitem"): every row that follows it with its month.
  void SetGroupChecked(ui::CControlUI* header, bool checked);
  void SetAllChecked(bool checked);

 private:
  ui::CControlUI* AddLine(ui::CDialogBuilder& builder, const std::wstring& month);

  ui::CPaintManagerUI* manager_ = nullptr;
  ui::CContainerUI* list_ = nullptr;
  ui::IDialogBuilderCallback* callback_ = nullptr;
  ui::CDialogBuilder header_builder_;
  ui::CDialogBuilder row_builder_;
  int per_row_ = kTilesPerRow;
  std::map<std::wstring, ui::CControlUI*> tiles_;
  CheckChanged check_changed_;
};

// Names the grids' controls share.
inline constexpr wchar_t kMonthHeaderName[] = L"grpnameitem";
