/*
 * Sorts a page's entries into months, turns the months into a stack of header and row lines, and
 * keeps controls only for the lines near the view. Fill builds the model: order_ holds entry
 * indices month by month, and lines_ cuts that order into rows with their tops. The list then
 * calls ShowRange as it is placed, and MakeLine, BindRow and BindTile dress spare or new controls
 * from the model. Checks go into the model first and then to the tile in view, so a control can be
 * dropped and rebuilt without losing state. Init must succeed before Fill can show a line.
 */
#include "media/tile/tile_grid.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <unordered_map>
#include <utility>

#include "foundation/utility/utility_funcs.h"
#include "media/preview/preview_files.h"
#include "platform/base/local_time.h"
#include "platform/file/file_util.h"
#include "ui/core/button.h"
#include "ui/core/paint_manager.h"

namespace {

// A grid row: its insets and the room between its tiles (layout 412).
constexpr int kRowInsets = 24;
constexpr int kTileGap = 8;

// Tiles that fit a row of a list this wide; a list not laid out yet keeps the normal count.
int FittingPerRow(int width) {
  // A list of width 0 lands here too, so the result is at least 1 on both paths; LayOutLines steps
  // by it and would not end with 0.
  if (width <= kRowInsets + kTileWidth) return kTilesPerRow;
  // n tiles have n - 1 gaps, so adding one gap to the room lets each tile count as tile plus gap.
  // With a tile width of 100, a list of 540 gives (540 - 24 + 8) / 108 = 4.
  return std::max(1, (width - kRowInsets + kTileGap) / (kTileWidth + kTileGap));
}

ui::CContainerUI* AsContainer(ui::CControlUI* control) {
  return control != nullptr ? static_cast<ui::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
}

ui::CControlUI* SubOf(ui::CControlUI* control, const wchar_t* name) {
  ui::CContainerUI* container = AsContainer(control);
  return container != nullptr ? container->FindSubControl(name) : nullptr;
}

ui::CCheckBoxUI* CheckBoxOf(ui::CControlUI* control, const wchar_t* name) {
  ui::CControlUI* box = SubOf(control, name);
  return box != nullptr ? static_cast<ui::CCheckBoxUI*>(box->GetInterface(L"CheckBox")) : nullptr;
}

// A local month: year * 12 + month, and its seconds since 1970 [first, end).
struct MonthSpan {
  // tm_year counts from 1900 and tm_mon from 0, so March 2024 is 124 * 12 + 2 = 1490. Months run 0
  // to 11, so no two months share a key.
  std::int64_t key;
  std::int64_t first;
  std::int64_t end;
};

int DaysInMonth(const std::tm& local) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = local.tm_year + 1900;
  // The century rule makes 2000 a leap year and 1900 not; tm_mon 1 below is February.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[local.tm_mon] + (local.tm_mon == 1 && leap ? 1 : 0);
}

// Whether a time in seconds is in the local month of key.
bool InMonth(std::int64_t seconds, std::int64_t key) {
  // A time that cannot be converted is in no month, so MonthSpanOf never widens its span over one.
  std::tm local{};
  return plat::LocalTime(static_cast<std::time_t>(seconds), &local) &&
         std::int64_t{local.tm_year} * 12 + local.tm_mon == key;
}

// The local month of a time in seconds; false when the time cannot be converted. Its bounds are
// those of a clock that keeps this time's offset all month, each checked: a bound that a change
// of the clock moves is drawn in to the second itself.
bool MonthSpanOf(std::int64_t seconds, MonthSpan* span) {
  std::tm local{};
  if (!plat::LocalTime(static_cast<std::time_t>(seconds), &local)) return false;
  span->key = std::int64_t{local.tm_year} * 12 + local.tm_mon;
  constexpr std::int64_t kDay = 86400;
  // Takes off the whole days since the 1st and the time of day. For the 15th at 10:30:00 that is
  // 14 * 86400 + 37800 = 1247400 seconds.
  const std::int64_t first =
      seconds - (local.tm_mday - 1) * kDay - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  const std::int64_t end = first + DaysInMonth(local) * kDay;
  // A span drawn in this way only costs GroupByMonth more conversions. A bound that reached into a
  // neighbouring month would put entries under the wrong header.
  span->first = InMonth(first, span->key) ? first : seconds;
  // end is exclusive, so the last second inside, end - 1, is the one tested.
  span->end = InMonth(end - 1, span->key) ? end : seconds + 1;
  return true;
}

}  // namespace

// Both texts come from one FormatDate call; day may be null when only the month is wanted.
std::wstring MonthOf(const MediaItemInfo& entry, std::wstring* day) {
  std::wstring month;
  const std::wstring date = CUtilityFuncs::FormatDate(entry.DateTaken, &month);
  if (day != nullptr) *day = date;
  return month;
}

std::vector<TileGridMonth> GroupByMonth(const std::vector<plat::INT64>& dates) {
  // Months are told apart by year and month number (dates that cannot be converted share one);
  // each month's text is formatted once, from its first entry. A list sorted by date brings a
  // month's entries one after another: a date inside the last month's span needs no conversion.
  constexpr std::int64_t kNoDate = std::numeric_limits<std::int64_t>::min();
  // Maps a month key to its index in months, so a month that comes back later in an unsorted list
  // joins its first group. Dates in March, March, February, March give March {0, 1, 3} and
  // February {2}.
  std::unordered_map<std::int64_t, std::size_t> month_of_key;
  std::vector<TileGridMonth> months;
  MonthSpan span{kNoDate, 0, 0};
  std::size_t last = 0;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    const std::int64_t seconds = CUtilityFuncs::DateSeconds(dates[i]);
    // The empty test forces a conversion for the first entry, as the starting span holds no real
    // month.
    if (months.empty() || seconds < span.first || seconds >= span.end) {
      // The one-second span lets equal neighbours skip the conversion, while a different date is
      // still tried on its own.
      if (!MonthSpanOf(seconds, &span)) span = MonthSpan{kNoDate, seconds, seconds + 1};
      const auto [at, added] = month_of_key.try_emplace(span.key, months.size());
      if (added) {
        MediaItemInfo first;
        first.DateTaken = dates[i];
        months.push_back(TileGridMonth{MonthOf(first), {}});
      }
      last = at->second;
    }
    months[last].entries.push_back(i);
  }
  return months;
}

std::size_t TileGridEntries::size() const { return grid_->order_.size(); }

// position is a place in the grid, not an index of the entries; order_ translates it. It is not
// checked and must be below size().
MediaItemInfo* TileGridEntries::operator[](std::size_t position) const {
  auto tree = grid_->LockTree();
  return &grid_->entries_->At(grid_->order_[position]);
}

plat::INT64 TileGridEntries::IdAt(std::size_t position) const { return grid_->entries_->IdAt(grid_->order_[position]); }

CTileGrid::~CTileGrid() {
  // The list may outlive the grid and would otherwise call back into it from its next SetPos or
  // its destructor. ListDestroyed covers the opposite order by nulling list_.
  if (list_ != nullptr) list_->SetSource(nullptr);
}

bool CTileGrid::Init(ui::CPaintManagerUI* manager, ui::CContainerUI* list, ui::IDialogBuilderCallback* callback) {
  manager_ = manager;
  callback_ = callback;
  list_ = list != nullptr ? static_cast<CTileGridListUI*>(list->GetInterface(kTileGridListClass)) : nullptr;
  if (list_ == nullptr) return false;
  // Set before the layouts are read, so the list knows its source even when Init returns false for
  // a layout.
  list_->SetSource(this);
  // Parsed once; every header, row and tile is a copy of the kept markup.
  bool read = true;
  const struct {
    ui::CDialogBuilder* builder;
    int layout;
    int* height;
  } layouts[] = {{&header_builder_, kMonthHeaderLayout, &header_height_},
                 {&row_builder_, kTileRowLayout, &row_height_},
                 {&tile_builder_, kTileLayout, nullptr}};
  // The loop goes on after a failure, so one unreadable layout does not keep the others from being
  // parsed and measured. Each control made here serves only to be measured and is deleted.
  for (const auto& layout : layouts) {
    ui::CControlUI* made = layout.builder->Create(layout.layout, L"XML", callback_, manager_);
    read = read && made != nullptr;
    if (made != nullptr && layout.height != nullptr) {
      // Padding counts towards the height because LayOutLines stacks lines edge to edge, and the
      // list takes the padding off again when it places a line.
      const ui::RECT padding = made->GetPadding();
      *layout.height = made->GetFixedHeight() + padding.top + padding.bottom;
    }
    delete made;
  }
  return read;
}

// The mutex is recursive, so public methods may call each other while holding it, as Fill does
// with Clear. Before Init there is no manager, and the returned lock holds nothing.
std::unique_lock<std::recursive_mutex> CTileGrid::LockTree() const {
  if (manager_ == nullptr) return {};
  return std::unique_lock(manager_->TreeMutex());
}

void CTileGrid::ListDestroyed() {
  auto tree = LockTree();
  // The controls in shown_ belong to the dying list, so the pointers are dropped and not deleted.
  // ShowRange and Clear test list_ and leave the list alone from here on.
  list_ = nullptr;
  shown_.clear();
}

void CTileGrid::Fill(MediaEntries* entries, bool show_bar, const TileMade& made) {
  auto tree = LockTree();
  // Clear must run before the new members are set, since it also resets entries_.
  Clear();
  entries_ = entries;
  show_bar_ = show_bar;
  made_ = made;
  std::vector<plat::INT64> dates(entries->Size());
  for (std::size_t i = 0; i < dates.size(); ++i) dates[i] = entries->DateAt(i);
  order_.reserve(dates.size());
  // Joins the months into one order. Entries 0, 2 and 3 in March and 1 in February give order_ {0,
  // 2, 3, 1}, month_first_ {0, 3} and month_count_ {3, 1}.
  for (TileGridMonth& month : GroupByMonth(dates)) {
    months_.push_back(std::move(month.name));
    month_first_.push_back(order_.size());
    month_count_.push_back(month.entries.size());
    order_.insert(order_.end(), month.entries.begin(), month.entries.end());
  }
  position_of_.assign(order_.size(), 0);
  // The inverse of order_, which ThumbnailChanged needs to get from an entry to its place; for the
  // order {0, 2, 3, 1} it is {0, 3, 1, 2}.
  for (std::size_t position = 0; position < order_.size(); ++position) position_of_[order_[position]] = position;
  checked_.assign(order_.size(), 0);
  month_checked_.assign(months_.size(), 0);
  LayOutLines();
  if (list_ != nullptr) list_->Refresh();
}

// Lines come out with rising tops and with first + count never falling; the binary searches in
// ShowRange and TileAt depend on both. With five tiles a row, a month of 12 gives a header and
// rows of 5, 5 and 2.
void CTileGrid::LayOutLines() {
  lines_.clear();
  height_ = 0;
  const auto per_row = static_cast<std::size_t>(per_row_);
  for (std::size_t month = 0; month < months_.size(); ++month) {
    // A header has count 0 but carries its month's first position, which keeps the lines in order
    // for TileAt.
    lines_.push_back(Line{true, static_cast<int>(month), month_first_[month], 0, height_});
    height_ += header_height_;
    const std::size_t end = month_first_[month] + month_count_[month];
    for (std::size_t first = month_first_[month]; first < end; first += per_row) {
      lines_.push_back(Line{false, static_cast<int>(month), first, std::min(per_row, end - first), height_});
      height_ += row_height_;
    }
  }
}

void CTileGrid::SetPerRow(int per_row) {
  auto tree = LockTree();
  fit_width_ = false;
  // Existing lines keep their own first and count, so they stay consistent until LayOutLines runs
  // again.
  per_row_ = std::max(per_row, 1);
}

void CTileGrid::FitToWidth() {
  auto tree = LockTree();
  fit_width_ = true;
  per_row_ = FittingPerRow(list_ != nullptr ? list_->GetWidth() : 0);
}

// Called by the list from its SetPos, under the tree lock, before it asks for GridHeight and the
// lines to show. A width that fits the same count leaves the lines as they are.
void CTileGrid::WidthChanged(int width) {
  if (!fit_width_ || FittingPerRow(width) == per_row_) return;
  per_row_ = FittingPerRow(width);
  // Every line moves: the lines in view go to the spares and the list fills its view again.
  for (const auto& [line, control] : shown_) list_->HideLine(control);
  // The keys are indices into lines_, which LayOutLines is about to renumber, so none may survive
  // it.
  shown_.clear();
  LayOutLines();
}

void CTileGrid::Clear() {
  auto tree = LockTree();
  // Only pointers are dropped here; the controls go with the list's RemoveAll below. The tiles per
  // row and the page's callbacks stay for the next Fill.
  shown_.clear();
  entries_ = nullptr;
  order_.clear();
  position_of_.clear();
  checked_.clear();
  index_of_.clear();
  indexed_ = false;
  months_.clear();
  month_checked_.clear();
  month_first_.clear();
  month_count_.clear();
  lines_.clear();
  height_ = 0;
  if (list_ != nullptr) list_->RemoveAll();
}

// Maps a path to its position in the grid, not to its index in the entries. The first call reads
// every entry's path; later calls reuse the map until Clear resets indexed_. Callers hold the tree
// lock, which also guards this lazy build.
const std::unordered_map<std::wstring, std::size_t>& CTileGrid::IndexOf() const {
  if (!indexed_) {
    // The first entry of a path is the one its path names. The entries are not kept read.
    for (std::size_t i = 0; i < order_.size(); ++i) index_of_.try_emplace(entries_->CopyAt(order_[i]).DataPath, i);
    indexed_ = true;
  }
  return index_of_;
}

bool CTileGrid::Holds(const std::wstring& path) const {
  auto tree = LockTree();
  return IndexOf().count(path) != 0;
}

ui::CControlUI* CTileGrid::TileOf(const std::wstring& path) const {
  auto tree = LockTree();
  const auto& index_of = IndexOf();
  const auto found = index_of.find(path);
  CPicUI* tile = found != index_of.end() ? TileAt(found->second) : nullptr;
  return tile != nullptr ? tile->GetContent() : nullptr;
}

void CTileGrid::ThumbnailChanged(std::size_t entry) {
  auto tree = LockTree();
  if (entry >= position_of_.size()) return;
  // Binding the tile again picks up the new thumbnail; a tile out of view needs nothing, as it is
  // bound when its line is next made.
  if (CPicUI* tile = TileAt(position_of_[entry])) BindTile(tile, position_of_[entry]);
}

// --- Lines in view -------------------------------------------------------------------------

void CTileGrid::ShowRange(int top, int bottom) {
  if (list_ == nullptr) return;
  const auto height = [this](const Line& line) { return line.header ? header_height_ : row_height_; };
  const std::size_t first = static_cast<std::size_t>(
      std::partition_point(lines_.begin(), lines_.end(), [&](const Line& line) { return line.top + height(line) <= top; }) -
      lines_.begin());
  const std::size_t last = static_cast<std::size_t>(
      std::partition_point(lines_.begin(), lines_.end(), [&](const Line& line) { return line.top < bottom; }) -
      lines_.begin());
  // Lines that left the range go first, so their controls are already spares when MakeLine looks
  // for some below.
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->first >= first && it->first < last) {
      ++it;
      continue;
    }
    list_->HideLine(it->second);
    it = shown_.erase(it);
  }
  for (std::size_t i = first; i < last; ++i) {
    if (shown_.count(i) != 0) continue;
    // A line whose control could not be made stays out of shown_, so the next call tries it again.
    if (ui::CControlUI* control = MakeLine(lines_[i])) {
      shown_[i] = control;
      list_->ShowLine(control, lines_[i].top);
    }
  }
}

ui::CControlUI* CTileGrid::MakeLine(const Line& line) {
  const std::wstring& month = months_[line.month];
  // Tiles, rows and headers share one pool of spares. A tile is told by its PicView interface and
  // a header by its name; what is left is a row.
  ui::CControlUI* control = list_->TakeSpare([&](ui::CControlUI* spare) {
    return spare->GetInterface(L"PicView") == nullptr && (spare->GetName() == kMonthHeaderName) == line.header;
  });
  if (control == nullptr) control = (line.header ? header_builder_ : row_builder_).Create(callback_, manager_);
  if (control == nullptr) return nullptr;
  control->SetUserData(month);
  if (line.header) {
    if (ui::CControlUI* label = SubOf(control, L"lab_grpname")) label->SetText(month);
    // A reused header still has the check of its former month, so the state is set from the model
    // each time.
    if (ui::CCheckBoxUI* box = CheckBoxOf(control, L"chkb_grpall")) box->SetCheck(month_checked_[line.month] != 0);
  } else {
    BindRow(control, line);
  }
  return control;
}

// Brings the row to exactly line.count tiles, then binds them in order. A row cut from 5 tiles to
// 2 gives three to the spares, and a later longer row takes them back before new ones are made.
void CTileGrid::BindRow(ui::CControlUI* row, const Line& line) {
  ui::CContainerUI* tiles = AsContainer(SubOf(row, L"piclayout"));
  if (tiles == nullptr) return;
  // Tiles beyond the line's entries become spares; the row keeps them, but does not own them.
  while (tiles->GetCount() > static_cast<int>(line.count)) {
    ui::CControlUI* extra = tiles->GetItemAt(tiles->GetCount() - 1);
    // With auto-destroy on, Remove would delete the tile that AddSpare is about to keep; it is
    // turned back on so the row again owns the tiles left in it.
    tiles->SetAutoDestroy(false);
    tiles->Remove(extra);
    tiles->SetAutoDestroy(true);
    list_->AddSpare(extra);
  }
  while (tiles->GetCount() < static_cast<int>(line.count)) {
    ui::CControlUI* tile = list_->TakeSpare([](ui::CControlUI* spare) { return spare->GetInterface(L"PicView") != nullptr; });
    tiles->Add(tile != nullptr ? tile : new CPicUI(manager_, tile_builder_));
  }
  for (std::size_t i = 0; i < line.count; ++i) {
    // The cast is unchecked, so piclayout may hold nothing but CPicUI tiles.
    BindTile(static_cast<CPicUI*>(tiles->GetItemAt(static_cast<int>(i))), line.first + i);
  }
}

void CTileGrid::BindTile(CPicUI* tile, std::size_t position) {
  MediaItemInfo& entry = entries_->At(order_[position]);
  tile->SetShowBar(show_bar_);
  ui::CControlUI* content = tile->SetInfo(entry.Title, entry.DataPath, entry.OrigId);
  if (content == nullptr) return;
  // The list leaves it to the tiles drawn to look for their thumbnail files.
  if (!entry.HasThumbnail && !entry.ThumbPath.empty()) entry.HasThumbnail = plat::PathFileExists(entry.ThumbPath) != plat::FALSE;
  // A photo the phone keeps turned shows its thumbnail turned as its preview is.
  const std::wstring shown = entry.HasThumbnail ? UprightThumbnail(entry.ThumbPath, entry.OrigId, entry.Orientation) : L"";
  // Set even when the path is empty, or a reused tile would go on showing its former entry's
  // picture.
  if (ui::CControlUI* thumb = SubOf(content, L"thumb")) thumb->SetBkImage(shown);
  if (entry.HasThumbnail) content->SetUserData(entry.ThumbPath);
  if (ui::CCheckBoxUI* box = CheckBoxOf(content, L"chkb_img")) box->SetCheck(checked_[position] != 0);
  // A tile used before for another entry leaves its hover state behind.
  tile->EndHover();
  // Runs last, so what the page sets on the tile is not overwritten by the binding above.
  if (made_) {
    std::wstring day;
    MonthOf(entry, &day);
    made_(entry, *tile, day);
  }
}

CPicUI* CTileGrid::TileAt(std::size_t index) const {
  // The row that holds the entry (a header holds none).
  const auto row = std::partition_point(lines_.begin(), lines_.end(),
                                        [&](const Line& line) { return line.first + line.count <= index; });
  if (row == lines_.end() || row->header) return nullptr;
  const auto shown = shown_.find(static_cast<std::size_t>(row - lines_.begin()));
  if (shown == shown_.end()) return nullptr;
  ui::CContainerUI* tiles = AsContainer(SubOf(shown->second, L"piclayout"));
  ui::CControlUI* tile = tiles != nullptr ? tiles->GetItemAt(static_cast<int>(index - row->first)) : nullptr;
  return tile != nullptr ? static_cast<CPicUI*>(tile->GetInterface(L"PicView")) : nullptr;
}

int CTileGrid::LineOf(ui::CControlUI* control) const {
  // A plain scan is enough, as shown_ holds only the lines near the view; a header that has left
  // it gives -1.
  for (const auto& [line, shown] : shown_) {
    if (shown == control) return static_cast<int>(line);
  }
  return -1;
}

// --- Checks --------------------------------------------------------------------------------

void CTileGrid::ShowCheck(CPicUI* tile, bool checked, bool show) {
  ui::CControlUI* content = tile->GetContent();
  ui::CCheckBoxUI* box = CheckBoxOf(content, L"chkb_img");
  if (box == nullptr) return;
  box->SetCheck(checked);
  if (!show) return;
  // The check box and the bar take turns: a checked tile shows its box and hides its bar, an
  // unchecked one the reverse.
  box->SetVisible(checked);
  if (tile->IsShowBar()) {
    if (ui::CControlUI* bar = SubOf(content, L"imgbar")) bar->SetVisible(!checked);
  }
}

// The model is set first, so an entry out of view gets its check from BindTile when its row is
// made. The callback runs under the tree lock its callers hold, and is called even when the state
// did not change.
void CTileGrid::CheckEntry(std::size_t index, bool checked) {
  checked_[index] = checked ? 1 : 0;
  if (CPicUI* tile = TileAt(index)) ShowCheck(tile, checked, true);
  if (check_changed_) check_changed_(entries_->At(order_[index]).DataPath, checked);
}

void CTileGrid::CheckMonth(int month, bool checked) {
  // This mark follows checks of the whole month only; checking single tiles leaves it as it is.
  month_checked_[month] = checked ? 1 : 0;
  for (const auto& [line, control] : shown_) {
    if (!lines_[line].header || lines_[line].month != month) continue;
    if (ui::CCheckBoxUI* box = CheckBoxOf(control, L"chkb_grpall")) box->SetCheck(checked);
  }
  const std::size_t first = month_first_[month];
  // A month's entries lie side by side in order_, so a range of positions covers exactly them.
  for (std::size_t i = first; i < first + month_count_[month]; ++i) CheckEntry(i, checked);
}

void CTileGrid::SetChecked(const std::wstring& path, bool checked) {
  auto tree = LockTree();
  const auto& index_of = IndexOf();
  const auto found = index_of.find(path);
  if (found != index_of.end()) CheckEntry(found->second, checked);
}

// Starts from the control, not the path: the check box's user data is taken as the path and looked
// up in the model. When several entries share a path, the first one's check is the one changed.
void CTileGrid::SetTileChecked(ui::CControlUI* content, bool checked, bool show) {
  auto tree = LockTree();
  ui::CCheckBoxUI* box = CheckBoxOf(content, L"chkb_img");
  if (box == nullptr) return;
  const std::wstring path = box->GetUserData();
  const auto& index_of = IndexOf();
  const auto found = index_of.find(path);
  if (found != index_of.end()) checked_[found->second] = checked ? 1 : 0;
  // The tile content sits directly inside its CPicUI; without such a parent only the box itself
  // can be set.
  ui::CControlUI* parent = content->GetParent();
  auto* tile = parent != nullptr ? static_cast<CPicUI*>(parent->GetInterface(L"PicView")) : nullptr;
  if (tile != nullptr) {
    ShowCheck(tile, checked, show);
  } else {
    box->SetCheck(checked);
  }
  if (!path.empty() && check_changed_) check_changed_(path, checked);
}

void CTileGrid::SetGroupChecked(ui::CControlUI* header, bool checked) {
  auto tree = LockTree();
  const int line = LineOf(header);
  // A control that is not a header in view is ignored, as no month can be found for it.
  if (line >= 0 && lines_[line].header) CheckMonth(lines_[line].month, checked);
}

void CTileGrid::SetAllChecked(bool checked) {
  auto tree = LockTree();
  // Goes through the months so that their headers change too; each entry is reported singly.
  for (int month = 0; month < static_cast<int>(months_.size()); ++month) CheckMonth(month, checked);
}
