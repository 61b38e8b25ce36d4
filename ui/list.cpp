/*
 * Builds a list from two children of one vertical layout, a header of columns and a scrolling
 * body, and routes added controls to one or the other. The list decides order and selection, while
 * a row holds its own index and selected flag plus a pointer back to the list. Input travels from
 * a row's DoEvent through RowEvent to SelectItem, which updates the old and new rows, scrolls and
 * notifies. Painting goes the other way, with a row asking its list for colours. Rows must be
 * added and removed through the list, or indexes and selection drift apart.
 */
#include "ui/list.h"

#include "ui/paint_manager.h"
#include "ui/render_engine.h"

namespace ui {
namespace {

// Accepts null, so a caller can pass a looked-up row without testing it first.
IListItemUI* AsItem(CControlUI* control) {
  return control ? static_cast<IListItemUI*>(control->GetInterface(L"ListItem")) : nullptr;
}

// Row events shared by both element kinds; true when the event was a row's own.
template <typename Row>
bool RowEvent(Row* row, TEventUI& event, bool& hot) {
  // hot is the caller's copy of the flag, so this runs without the row's lock while it calls into
  // the list and the manager.
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      // A disabled row swallows the press: no selection, no notification, and the base class does
      // not see it.
      if (!row->IsEnabled()) return true;
      // Selection comes first, so itemclick is sent after the list has moved to this row. A press
      // on the row already selected still sends itemclick, though SelectItem returns early.
      if (CListUI* owner = row->GetOwner()) owner->SelectItem(row->GetIndex());
      if (CPaintManagerUI* manager = row->GetManager()) manager->SendNotify(row, kNotifyItemClick);
      return true;
    case UIEVENT_DBLCLICK:
      if (CPaintManagerUI* manager = row->GetManager()) {
        manager->SendNotify(row, kNotifyItemActivate);
      }
      return true;
    case UIEVENT_MOUSEENTER:
      hot = true;
      row->Invalidate();
      // False lets the base control handle enter and leave as well.
      return false;
    case UIEVENT_MOUSELEAVE:
      hot = false;
      row->Invalidate();
      return false;
    default:
      return false;
  }
}

}  // namespace

std::wstring CListHeaderItemUI::GetClass() const { return L"ListHeaderItemUI"; }

void* CListHeaderItemUI::GetInterface(const std::wstring& name) {
  if (name == L"ListHeaderItem") return this;
  return CButtonUI::GetInterface(name);
}

bool CListHeaderItemUI::Activate() {
  // Calls CControlUI directly, so any Activate of CButtonUI is bypassed for a column header.
  if (!CControlUI::Activate()) return false;
  Notify(kNotifyHeaderClick);
  return true;
}

std::wstring CListHeaderUI::GetClass() const { return L"ListHeaderUI"; }

void* CListHeaderUI::GetInterface(const std::wstring& name) {
  if (name == L"ListHeader") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

// Rows.
std::wstring CListContainerElementUI::GetClass() const { return L"ListContainerElementUI"; }

void* CListContainerElementUI::GetInterface(const std::wstring& name) {
  // The cast must come before the conversion to void*. AsItem turns the pointer back into
  // IListItemUI*, and that second base lies at a different address from this.
  if (name == L"ListItem") return static_cast<IListItemUI*>(this);
  if (name == L"ListContainerElement") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

int CListContainerElementUI::GetIndex() const {
  auto lock = Lock();
  return index_;
}

void CListContainerElementUI::SetIndex(int index) {
  auto lock = Lock();
  index_ = index;
}

CListUI* CListContainerElementUI::GetOwner() const {
  auto lock = Lock();
  return owner_;
}

void CListContainerElementUI::SetOwner(CListUI* owner) {
  auto lock = Lock();
  owner_ = owner;
}

bool CListContainerElementUI::IsSelected() const {
  auto lock = Lock();
  return selected_;
}

bool CListContainerElementUI::Select(bool select) {
  {
    auto lock = Lock();
    // An unchanged flag skips the repaint.
    if (selected_ == select) return true;
    selected_ = select;
  }
  Invalidate();
  return true;
}

bool CListContainerElementUI::IsHot() const {
  auto lock = Lock();
  return hot_;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
  bool hot = IsHot();
  // A press can reach Select on this same row through SelectItem, so the flag is copied out and
  // stored back under two short locks instead of one held throughout.
  const bool own = RowEvent(this, event, hot);
  {
    auto lock = Lock();
    hot_ = hot;
  }
  if (own) return;
  CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::PaintBkColor(cairo_t* cr) {
  // Selected wins over hot, so a selected row under the mouse keeps the selection colour. Without
  // an owner the row paints like a plain layout.
  if (owner_ && selected_) {
    CRenderEngine::DrawColor(cr, pos_, owner_->GetSelectedItemBkColor(), SIZE{});
  } else if (owner_ && hot_) {
    CRenderEngine::DrawColor(cr, pos_, owner_->GetHotItemBkColor(), SIZE{});
  } else {
    CHorizontalLayoutUI::PaintBkColor(cr);
  }
}

std::wstring CListContainerColumnItemUI::GetClass() const { return L"ListContainerColumnItem"; }

void* CListContainerColumnItemUI::GetInterface(const std::wstring& name) {
  if (name == L"ListContainerColumnItem") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

std::wstring CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }

void* CListLabelElementUI::GetInterface(const std::wstring& name) {
  if (name == L"ListItem") return static_cast<IListItemUI*>(this);
  if (name == L"ListLabelElement") return this;
  return CLabelUI::GetInterface(name);
}

int CListLabelElementUI::GetIndex() const {
  auto lock = Lock();
  return index_;
}

void CListLabelElementUI::SetIndex(int index) {
  auto lock = Lock();
  index_ = index;
}

CListUI* CListLabelElementUI::GetOwner() const {
  auto lock = Lock();
  return owner_;
}

void CListLabelElementUI::SetOwner(CListUI* owner) {
  auto lock = Lock();
  owner_ = owner;
}

bool CListLabelElementUI::IsSelected() const {
  auto lock = Lock();
  return selected_;
}

bool CListLabelElementUI::Select(bool select) {
  {
    auto lock = Lock();
    selected_ = select;
  }
  Invalidate();
  return true;
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
  bool hot = false;
  {
    auto lock = Lock();
    hot = hot_;
  }
  const bool own = RowEvent(this, event, hot);
  {
    auto lock = Lock();
    hot_ = hot;
  }
  if (own) return;
  CLabelUI::DoEvent(event);
}

void CListLabelElementUI::PaintBkColor(cairo_t* cr) {
  if (owner_ && selected_) {
    CRenderEngine::DrawColor(cr, pos_, owner_->GetSelectedItemBkColor(), SIZE{});
  } else if (owner_ && hot_) {
    CRenderEngine::DrawColor(cr, pos_, owner_->GetHotItemBkColor(), SIZE{});
  } else {
    CLabelUI::PaintBkColor(cr);
  }
}

// The list.
CListUI::CListUI() : header_(new CListHeaderUI), body_(new CVerticalLayoutUI) {
  body_->EnableScrollBar(true);
  // The base AddAt is named because CListUI::AddAt would put the control into body_. The header
  // takes slot 0 and the body slot 1.
  CVerticalLayoutUI::AddAt(header_, 0);
  CVerticalLayoutUI::AddAt(body_, 1);
}

std::wstring CListUI::GetClass() const { return L"ListUI"; }

void* CListUI::GetInterface(const std::wstring& name) {
  if (name == L"List") return this;
  return CVerticalLayoutUI::GetInterface(name);
}

bool CListUI::Add(CControlUI* control) {
  if (!control) return false;
  if (control->GetInterface(L"ListHeader")) {
    // A header from a layout file replaces the empty one.
    auto lock = Lock();
    // Works on the list's own children through the base methods, since the overrides look in the
    // body. Columns of the old header are not moved to the new one.
    CVerticalLayoutUI::Remove(header_);
    header_ = static_cast<CListHeaderUI*>(control);
    return CVerticalLayoutUI::AddAt(control, 0);
  }
  if (control->GetInterface(L"ListHeaderItem")) return header_->Add(control);
  return AddAt(control, GetCount());
}

bool CListUI::AddAt(CControlUI* control, int index) {
  if (!control) return false;
  auto lock = Lock();
  if (!body_->AddAt(control, index)) return false;
  if (IListItemUI* item = AsItem(control)) item->SetOwner(this);
  // A row inserted at or above the selected one pushes it down: with row 3 selected, inserting at
  // 1 makes it 4.
  if (cur_sel_ >= index) ++cur_sel_;
  Renumber(index);
  return true;
}

bool CListUI::Remove(CControlUI* control) {
  auto lock = Lock();
  const int index = body_->GetItemIndex(control);
  if (index < 0) return false;
  // Removing the selected row clears the selection without an itemselect. Removing a row above it
  // shifts it up: with 3 selected, removing 1 gives 2. After a clear cur_sel_ is -1, so the second
  // test cannot hold.
  if (index == cur_sel_) cur_sel_ = -1;
  if (index < cur_sel_) --cur_sel_;
  if (!body_->Remove(control)) return false;
  Renumber(index);
  return true;
}

bool CListUI::RemoveAt(int index) {
  CControlUI* control = GetItemAt(index);
  return control && Remove(control);
}

void CListUI::RemoveAll() {
  auto lock = Lock();
  // The header and its columns stay, and no itemselect is sent.
  cur_sel_ = -1;
  body_->RemoveAll();
}

CControlUI* CListUI::GetItemAt(int index) const { return body_->GetItemAt(index); }
int CListUI::GetItemIndex(CControlUI* control) const { return body_->GetItemIndex(control); }
int CListUI::GetCount() const { return body_->GetCount(); }

void CListUI::Renumber(int from) {
  // Rows before from keep their numbers. A control that is not a row takes up a position but is
  // told no index.
  for (int i = from; i < body_->GetCount(); ++i) {
    if (IListItemUI* item = AsItem(body_->GetItemAt(i))) item->SetIndex(i);
  }
}

int CListUI::GetCurSel() const {
  auto lock = Lock();
  return cur_sel_;
}

bool CListUI::SelectItem(int index) {
  int old = -1;
  {
    auto lock = Lock();
    if (index == cur_sel_) return true;
    if (index >= body_->GetCount()) return false;
    old = cur_sel_;
    if (IListItemUI* item = AsItem(body_->GetItemAt(old))) item->Select(false);
    cur_sel_ = index;
    if (IListItemUI* item = AsItem(body_->GetItemAt(index))) item->Select(true);
  }
  // The lock is released by now, so a handler of the notification does not run inside it.
  if (index >= 0) EnsureVisible(index);
  Notify(kNotifyItemSelect, static_cast<WPARAM>(index), old);
  return true;
}

void CListUI::EnsureVisible(int index) {
  CControlUI* row = GetItemAt(index);
  if (!row) return;
  auto lock = Lock();
  const RECT area = body_->GetPos();
  const RECT at = row->GetPos();
  const SIZE scroll = body_->GetScrollPos();
  // Row positions already include the scroll offset. With the body at 100 to 300 and scroll 50, a
  // row starting at 80 scrolls to 30, and a row ending at 325 scrolls to 75. A row in full view
  // moves nothing.
  if (at.top < area.top) {
    body_->SetScrollPos(SIZE{0, scroll.cy - (area.top - at.top)});
  } else if (at.bottom > area.bottom) {
    body_->SetScrollPos(SIZE{0, scroll.cy + (at.bottom - area.bottom)});
  }
}

Colour CListUI::GetSelectedItemBkColor() const {
  auto lock = Lock();
  return selected_bk_;
}

Colour CListUI::GetHotItemBkColor() const {
  auto lock = Lock();
  return hot_bk_;
}

void CListUI::SetPos(RECT rect, bool need_invalidate) {
  auto lock = Lock();
  // Sets the list's own position through CControlUI, skipping the vertical layout's arrangement of
  // children, which is done by hand below.
  CControlUI::SetPos(rect, need_invalidate);
  RECT area = pos_;
  area.left += inset_.left;
  area.top += inset_.top;
  area.right -= inset_.right;
  area.bottom -= inset_.bottom;
  int header_height = 0;
  if (header_->IsOwnVisible() && header_->GetCount() > 0) {
    // A header without a fixed height gets 24. With a fixed height of 30 and an area from 0 to
    // 300, the header takes 0 to 30 and the body 30 to 300.
    header_height = header_->GetFixedHeight() > 0 ? header_->GetFixedHeight() : 24;
  }
  header_->SetPos(RECT{area.left, area.top, area.right, area.top + header_height}, false);
  body_->SetPos(RECT{area.left, area.top + header_height, area.right, area.bottom}, false);
}

void CListUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"itemselectedbkcolor")) {
    auto lock = Lock();
    selected_bk_ = ParseColour(value);
  } else if (NameEquals(name, L"itemhotbkcolor")) {
    auto lock = Lock();
    hot_bk_ = ParseColour(value);
  } else if (NameEquals(name, L"vscrollbar")) {
    // Scroll bar and row spacing belong to the body, so they are passed on instead of changing the
    // outer layout.
    body_->EnableScrollBar(ParseBool(value));
  } else if (NameEquals(name, L"childpadding")) {
    body_->SetChildPadding(ParseInt(value));
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

}  // namespace ui
