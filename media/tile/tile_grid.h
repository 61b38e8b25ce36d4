// The month grid of the picture and video pages: for each month a header (layout 411), then
// rows (layout 412) of at most a row's count of tiles. Months are keyed by the date the store
// sorts its list by, so a month's tiles all sit under its one header, in list order, and
// "check this month" checks exactly that month.
//
// The grid is a model of every entry (its line, its check, its month's check); only the lines in
// and near the view of its list (a "TileGrid", CTileGridListUI) are controls, made or taken from
// the spares as the view moves and bound to their entries. So a grid of 20,000 pictures costs
// what a grid of one screen costs, in time and in controls. Checks by tile, row, month or all
// change the model and the tiles in view alike; each change of an entry's check is reported.
//
// The model is read while the window is laid out, on whatever thread paints it: every change of
// it holds the paint manager's tree lock.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/records/media_item_info.h"
#include "media/manager/media_entries.h"
#include "media/tile/tile_grid_list.h"
#include "media/tile/tile_ui.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/layouts/layouts.h"

constexpr int kMonthHeaderLayout = 411;
constexpr int kTileRowLayout = 412;
// Tiles in a row of the normal-size window.
constexpr int kTilesPerRow = 5;

// One month of a list: its text and its entries' indices, in list order.
struct TileGridMonth {
  std::wstring name;
  std::vector<std::size_t> entries;
};

// The month ("%Y-%m") and day ("%Y-%m-%d") of an entry, from the date the list is sorted by.
std::wstring MonthOf(const MediaItemInfo& entry, std::wstring* day = nullptr);

// The months of a list by its entries' dates (in display order), in the order they first occur.
std::vector<TileGridMonth> GroupByMonth(const std::vector<plat::INT64>& dates);

class CTileGrid;

// The entries of a grid in grid order, each read when it is looked at (under the tree lock, as
// the grid reads them). Valid while the grid lives.
class TileGridEntries {
 public:
  class Iterator {
   public:
    Iterator(const TileGridEntries* entries, std::size_t position) : entries_(entries), position_(position) {}
    MediaItemInfo* operator*() const { return (*entries_)[position_]; }
    Iterator& operator++() {
      ++position_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return position_ != other.position_; }

   private:
    const TileGridEntries* entries_;
    std::size_t position_;
  };

  explicit TileGridEntries(const CTileGrid* grid) : grid_(grid) {}
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  MediaItemInfo* operator[](std::size_t position) const;
  MediaItemInfo* front() const { return (*this)[0]; }
  // The id of an entry, without reading it.
  plat::INT64 IdAt(std::size_t position) const;
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 private:
  const CTileGrid* grid_;
};

class CTileGrid : private CTileGridListUI::Source {
 public:
  // A tile bound to an entry (its tooltip and bar are the page's), with the entry's day.
  using TileMade = std::function<void(MediaItemInfo& entry, CPicUI& tile, const std::wstring& day)>;
  // An entry's check changed: its phone path and its new state.
  using CheckChanged = std::function<void(const std::wstring& path, bool checked)>;

  CTileGrid() = default;
  ~CTileGrid();
  CTileGrid(const CTileGrid&) = delete;
  CTileGrid& operator=(const CTileGrid&) = delete;

  // list is the page's "TileGrid"; builder callback: the owner's (tiles in a layout). False
  // when list is no TileGrid or a layout cannot be read (each is parsed here, once).
  bool Init(ui::CPaintManagerUI* manager, ui::CContainerUI* list, ui::IDialogBuilderCallback* callback);
  void SetCheckChanged(CheckChanged changed) { check_changed_ = std::move(changed); }
  // A fixed count of tiles a row, or as many as the list's width holds, followed as the width
  // changes (a window maximised lays its pages out after it tells them). Either takes effect at
  // the next Fill or layout.
  void SetPerRow(int per_row);
  void FitToWidth();
  int PerRow() const { return per_row_; }

  // Lays the grid out anew for entries (in display order; they must outlive the grid's use of
  // them, and an entry is read only when its tile is made or the grid looks it up), nothing
  // checked; a tile shows its entry's thumbnail when it has one.
  void Fill(MediaEntries* entries, bool show_bar, const TileMade& made);
  // The entries in grid order.
  TileGridEntries Shown() const { return TileGridEntries(this); }
  // Forgets every entry and removes every line.
  void Clear();
  // Whether the grid shows the entry of this phone path.
  bool Holds(const std::wstring& path) const;
  // The tile content of a phone path while its line is in view, else null.
  ui::CControlUI* TileOf(const std::wstring& path) const;
  // The entry at this index of the entries changed its thumbnail: its tile in view shows it.
  void ThumbnailChanged(std::size_t entry);

  // Check operations. show: the tile's check box shows while checked (and its bar, when it has
  // one, while not); without it (a click on a hovered tile) only the box's state changes.
  void SetChecked(const std::wstring& path, bool checked);
  void SetTileChecked(ui::CControlUI* content, bool checked, bool show);
  // header: a month's header ("grpnameitem"): every entry of its month.
  void SetGroupChecked(ui::CControlUI* header, bool checked);
  void SetAllChecked(bool checked);

 private:
  friend class TileGridEntries;

  struct Line {
    bool header = false;
    int month = 0;
    std::size_t first = 0;  // the line's entries in order_
    std::size_t count = 0;
    int top = 0;
  };

  std::unique_lock<std::recursive_mutex> LockTree() const;
  void WidthChanged(int width) override;
  int GridHeight() const override { return height_; }
  void ShowRange(int top, int bottom) override;
  void ListDestroyed() override;
  // lines_ and height_ from the months, per_row_ tiles a row.
  void LayOutLines();
  // A control for a line, from the spares or new, bound to it.
  ui::CControlUI* MakeLine(const Line& line);
  void BindRow(ui::CControlUI* row, const Line& line);
  void BindTile(CPicUI* tile, std::size_t position);
  // The check of an entry, and what its tile in view shows of it.
  void CheckEntry(std::size_t index, bool checked);
  void ShowCheck(CPicUI* tile, bool checked, bool show);
  void CheckMonth(int month, bool checked);
  // The tile in view of an entry, or null.
  CPicUI* TileAt(std::size_t index) const;
  // The line whose control is this one, or -1.
  int LineOf(ui::CControlUI* control) const;
  // Entries by phone path, made at the first look (a first screen needs none).
  const std::unordered_map<std::wstring, std::size_t>& IndexOf() const;

  ui::CPaintManagerUI* manager_ = nullptr;
  CTileGridListUI* list_ = nullptr;
  ui::IDialogBuilderCallback* callback_ = nullptr;
  ui::CDialogBuilder header_builder_;
  ui::CDialogBuilder row_builder_;
  ui::CDialogBuilder tile_builder_;
  int header_height_ = 0;
  int row_height_ = 0;
  int per_row_ = kTilesPerRow;
  bool fit_width_ = false;
  bool show_bar_ = false;
  TileMade made_;
  CheckChanged check_changed_;

  // The model: the entries, their indices in grid order (and each one's place in it), their
  // checks, the months and their checks, the lines.
  MediaEntries* entries_ = nullptr;
  std::vector<std::size_t> order_;
  std::vector<std::size_t> position_of_;
  std::vector<char> checked_;
  mutable std::unordered_map<std::wstring, std::size_t> index_of_;
  mutable bool indexed_ = false;
  std::vector<std::wstring> months_;
  std::vector<char> month_checked_;
  std::vector<std::size_t> month_first_;
  std::vector<std::size_t> month_count_;
  std::vector<Line> lines_;
  int height_ = 0;
  // Lines in view: line index -> its control.
  std::map<std::size_t, ui::CControlUI*> shown_;
};

// Names the grids' controls share.
inline constexpr wchar_t kMonthHeaderName[] = L"grpnameitem";
