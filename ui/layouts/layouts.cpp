/*
 * Places children and keeps the selection of tabs. Each SetPos here stores the container's own
 * rectangle first, places the children inside it and ends by reporting the height they need to
 * SetScrollNeeded. The column and the row share PlaceInLine, while the tiles compute their own
 * grid. The tabs place nothing themselves: they show the child at cur_sel_, hide the others and
 * correct that index as children come and go.
 */
#include "ui/layouts/layouts.h"

#include <algorithm>

namespace ui {

// Vertical layout: children top to bottom; a child without a fixed height shares what the
// fixed ones leave.
std::wstring CVerticalLayoutUI::GetClass() const { return L"VerticalLayoutUI"; }

void* CVerticalLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"VerticalLayout") return this;
  return CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetPos(RECT rect, bool need_invalidate) {
  auto lock = Lock();
  // Goes straight to CControlUI::SetPos, past the container's version, because this class places
  // the children itself. It has to come first, as the area for the children derives from the
  // stored position.
  CControlUI::SetPos(rect, need_invalidate);
  SetScrollNeeded(PlaceInLine(true).along);
}

std::wstring CHorizontalLayoutUI::GetClass() const { return L"HorizontalLayoutUI"; }

void* CHorizontalLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"HorizontalLayout") return this;
  return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rect, bool need_invalidate) {
  auto lock = Lock();
  CControlUI::SetPos(rect, need_invalidate);
  // Scrolling is vertical, so a row reports its extent across the line, which is its height, where
  // the column reports the extent along it.
  SetScrollNeeded(PlaceInLine(false).across);
}

std::wstring CTileLayoutUI::GetClass() const { return L"TileLayoutUI"; }

void* CTileLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"TileLayout") return this;
  return CContainerUI::GetInterface(name);
}

int CTileLayoutUI::GetColumns() const {
  auto lock = Lock();
  return columns_;
}

void CTileLayoutUI::SetColumns(int columns) {
  {
    auto lock = Lock();
    // Zero stands for "not fixed", and negative input is stored as zero; SetPos then works the
    // number out.
    columns_ = std::max(0, columns);
  }
  // Called after the inner block has released the lock.
  NeedUpdate();
}

SIZE CTileLayoutUI::GetItemSize() const {
  auto lock = Lock();
  return item_size_;
}

void CTileLayoutUI::SetItemSize(SIZE size) {
  {
    auto lock = Lock();
    item_size_ = size;
  }
  NeedUpdate();
}

void CTileLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"columns")) {
    SetColumns(ParseInt(value));
  } else if (NameEquals(name, L"itemsize")) {
    SetItemSize(ParseSize(value));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CTileLayoutUI::SetPos(RECT rect, bool need_invalidate) {
  auto lock = Lock();
  CControlUI::SetPos(rect, need_invalidate);
  const RECT area = ChildArea();
  int columns = columns_;
  int cell_width = item_size_.cx;
  if (cell_width > 0 && columns == 0) {
    // A row of n cells has n - 1 gaps, so one padding is added to the width before dividing. Width
    // 330, cells of 100 and padding 10 give 340 / 110 = 3 columns. An area narrower than one cell
    // still gets one.
    columns = std::max(1, (area.Width() + child_padding_) / (cell_width + child_padding_));
  }
  if (columns == 0) columns = 1;
  if (cell_width == 0) {
    // With no cell width set, the columns share what the gaps leave: width 330, 3 columns and
    // padding 10 give 310 / 3 = 103, and the odd pixel stays free at the right.
    cell_width = (area.Width() - (columns - 1) * child_padding_) / columns;
  }
  int column = 0;
  int y = area.top;
  int row_height = 0;
  for (CControlUI* item : items_) {
    // Hidden and float children use up no cell, so the tiles after them close the gap.
    if (!item->IsOwnVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(item);
      continue;
    }
    const RECT padding = item->GetPadding();
    SIZE size = item->EstimateSize(SIZE{cell_width, area.Height()});
    // A set item height overrides the estimate. Otherwise tiles keep their own heights, and the
    // tallest one decides where the next row starts.
    if (item_size_.cy > 0) size.cy = item_size_.cy;
    const int left = area.left + column * (cell_width + child_padding_);
    item->SetPos(RECT{left + padding.left, y + padding.top, left + cell_width - padding.right,
                      y + size.cy - padding.bottom},
                 false);
    row_height = std::max(row_height, static_cast<int>(size.cy));
    if (++column == columns) {
      column = 0;
      y += row_height + child_padding_;
      row_height = 0;
    }
  }
  // row_height adds a last row that is only partly filled; after a full row it is 0. Subtracting
  // area.top, which already contains the scroll offset, makes the result independent of the scroll
  // position.
  SetScrollNeeded(y + row_height - area.top);
}

std::wstring CTabLayoutUI::GetClass() const { return L"TabLayoutUI"; }

void* CTabLayoutUI::GetInterface(const std::wstring& name) {
  if (name == L"TabLayout") return this;
  return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control) { return AddAt(control, GetCount()); }

// The first visible child becomes the selected one, without a notification. Later ones are hidden,
// and one inserted at or before the selection moves it along: with cur_sel_ 2, an insert at 1
// makes it 3.
bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
  auto lock = Lock();
  if (!CContainerUI::AddAt(control, index)) return false;
  if (cur_sel_ == -1 && control->IsOwnVisible()) {
    cur_sel_ = GetItemIndex(control);
  } else {
    if (index <= cur_sel_) ++cur_sel_;
    control->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* control) {
  auto lock = Lock();
  // Looked up before the removal, which may delete the control and in any case takes it out of the
  // list.
  const int index = GetItemIndex(control);
  if (!CContainerUI::Remove(control)) return false;
  if (index == cur_sel_) {
    // Cleared first because SelectItem returns early when the index is unchanged: after removing
    // child 0 the new child 0 would otherwise stay hidden. SelectItem takes the lock again, so the
    // lock must be re-entrant.
    cur_sel_ = -1;
    if (GetCount() > 0) SelectItem(0);
  } else if (index < cur_sel_) {
    --cur_sel_;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  auto lock = Lock();
  cur_sel_ = -1;
  CContainerUI::RemoveAll();
}

int CTabLayoutUI::GetCurSel() const {
  auto lock = Lock();
  return cur_sel_;
}

// Selecting the current index succeeds without a notification; an index outside the children
// returns false and changes nothing. Otherwise the notification carries the new index and the old
// one, which is -1 when nothing was selected.
bool CTabLayoutUI::SelectItem(int index) {
  int old = 0;
  {
    auto lock = Lock();
    if (index < 0 || index >= static_cast<int>(items_.size())) return false;
    if (index == cur_sel_) return true;
    old = cur_sel_;
    cur_sel_ = index;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) items_[i]->SetVisible(i == index);
  }
  NeedUpdate();
  Notify(kNotifyTabSelect, static_cast<WPARAM>(index), old);
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control) { return SelectItem(GetItemIndex(control)); }

void CTabLayoutUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"selectedid")) {
    SelectItem(ParseInt(value));
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

}  // namespace ui
