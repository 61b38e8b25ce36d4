/*
 * A list is a column with two children of its own, a header and a scrolling body, and the rows
 * live in the body. The list's item methods therefore forward to body_, while calls qualified with
 * CVerticalLayoutUI reach the header and body themselves. A press on a row goes through
 * CListItemUI::DoEvent to the owner's SelectItem, which moves the selected flag, scrolls the row
 * into view and notifies. Rows store their own index, so inserting, removing and reordering end in
 * Renumber, and cur_sel_ is adjusted along with them.
 */
#include "ui/layouts/list.h"

#include "ui/core/paint_manager.h"
#include "ui/render/render_engine.h"

namespace ui {
namespace {

// Null in gives null out, so a GetItemAt result can be passed straight in. The void* must have
// been made from an IListItemUI*, as CListItemUI::GetInterface does.
IListItemUI* AsItem(CControlUI* control) {
  return control ? static_cast<IListItemUI*>(control->GetInterface(L"ListItem")) : nullptr;
}

}  // namespace

std::wstring CListHeaderItemUI::GetClass() const { return L"ListHeaderItemUI"; }

void* CListHeaderItemUI::GetInterface(const std::wstring& name) {
  if (name == L"ListHeaderItem") return this;
  return CButtonUI::GetInterface(name);
}

bool CListHeaderItemUI::Activate() {
  // Calls CControlUI's version directly, past any override in CButtonUI, so a header cell reports
  // a header click. If activation is refused, nothing is sent.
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
template <class Base>
void* CListItemUI<Base>::GetInterface(const std::wstring& name) {
  // Converted to IListItemUI* before it becomes void*: with several base classes that part of the
  // object can lie at another address than this.
  if (name == L"ListItem") return static_cast<IListItemUI*>(this);
  return Base::GetInterface(name);
}

template <class Base>
int CListItemUI<Base>::GetIndex() const {
  auto lock = this->Lock();
  return index_;
}

template <class Base>
void CListItemUI<Base>::SetIndex(int index) {
  auto lock = this->Lock();
  index_ = index;
}

template <class Base>
CListUI* CListItemUI<Base>::GetOwner() const {
  auto lock = this->Lock();
  return owner_;
}

// CListUI::AddAt calls this for a new row. A row without an owner selects nothing when pressed and
// paints its ordinary background.
template <class Base>
void CListItemUI<Base>::SetOwner(CListUI* owner) {
  auto lock = this->Lock();
  owner_ = owner;
}

template <class Base>
bool CListItemUI<Base>::IsSelected() const {
  auto lock = this->Lock();
  return selected_;
}

// Sets the row's flag and repaints, but does not tell the list; CListUI::SelectItem is what keeps
// cur_sel_ and the flags in step. An unchanged state returns true without a repaint.
template <class Base>
bool CListItemUI<Base>::Select(bool select) {
  {
    auto lock = this->Lock();
    if (selected_ == select) return true;
    selected_ = select;
  }
  this->Invalidate();
  return true;
}

template <class Base>
bool CListItemUI<Base>::IsHot() const {
  auto lock = this->Lock();
  return hot_;
}

// A press selects the row and says "itemclick", a double click "itemactivate" (neither reaches
// the row's own control); entering and leaving the row light it.
template <class Base>
void CListItemUI<Base>::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      // A disabled row swallows the press: no selection, no notification and nothing passed on to
      // the base.
      if (!this->IsEnabled()) return;
      // Selection comes before the click notification, so a listener to the click already finds
      // this row selected in the list.
      if (CListUI* owner = GetOwner()) owner->SelectItem(GetIndex());
      if (CPaintManagerUI* manager = this->GetManager()) manager->SendNotify(this, kNotifyItemClick);
      return;
    case UIEVENT_DBLCLICK:
      if (CPaintManagerUI* manager = this->GetManager()) manager->SendNotify(this, kNotifyItemActivate);
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE: {
      {
        auto lock = this->Lock();
        hot_ = event.Type == UIEVENT_MOUSEENTER;
      }
      this->Invalidate();
      // Unlike the two cases above, entering and leaving go on to the base class after the flag is
      // set.
      break;
    }
    default:
      break;
  }
  Base::DoEvent(event);
}

template <class Base>
void CListItemUI<Base>::PaintBkColor(cairo_t* cr) {
  // Selected wins over hot when a row is both, and the colours come from the list, so they are
  // shared by its rows.
  if (owner_ && selected_) {
    CRenderEngine::DrawColor(cr, this->pos_, owner_->GetSelectedItemBkColor(), SIZE{});
  } else if (owner_ && hot_) {
    CRenderEngine::DrawColor(cr, this->pos_, owner_->GetHotItemBkColor(), SIZE{});
  } else {
    Base::PaintBkColor(cr);
  }
}

// The template's members are defined in this source file, so the bases used for rows are
// instantiated here. A row class on another base needs its own line, or its members will be
// missing at link time.
template class CListItemUI<CHorizontalLayoutUI>;
template class CListItemUI<CLabelUI>;

std::wstring CListContainerElementUI::GetClass() const { return L"ListContainerElementUI"; }

void* CListContainerElementUI::GetInterface(const std::wstring& name) {
  if (name == L"ListContainerElement") return this;
  return CListItemUI::GetInterface(name);
}

std::wstring CListContainerColumnItemUI::GetClass() const { return L"ListContainerColumnItem"; }

void* CListContainerColumnItemUI::GetInterface(const std::wstring& name) {
  if (name == L"ListContainerColumnItem") return this;
  return CHorizontalLayoutUI::GetInterface(name);
}

std::wstring CListLabelElementUI::GetClass() const { return L"ListLabelElementUI"; }

void* CListLabelElementUI::GetInterface(const std::wstring& name) {
  if (name == L"ListLabelElement") return this;
  return CListItemUI::GetInterface(name);
}

// The list.
CListUI::CListUI() : header_(new CListHeaderUI), body_(new CVerticalLayoutUI) {
  // Scrolling is enabled on the body rather than on the list, so the header stays in place while
  // the rows move.
  body_->EnableScrollBar(true);
  // Qualified because the list's own AddAt would put the control among the rows.
  CVerticalLayoutUI::AddAt(header_, 0);
  CVerticalLayoutUI::AddAt(body_, 1);
}

std::wstring CListUI::GetClass() const { return L"ListUI"; }

void* CListUI::GetInterface(const std::wstring& name) {
  if (name == L"List") return this;
  return CVerticalLayoutUI::GetInterface(name);
}

// Sorts what a layout nests inside a list: a header replaces the current one, a header item goes
// into the header, and anything else is appended as a row.
bool CListUI::Add(CControlUI* control) {
  if (!control) return false;
  if (control->GetInterface(L"ListHeader")) {
    // A header from a layout file replaces the empty one.
    auto lock = Lock();
    // Columns already added to the old header do not move to the new one, so a header has to come
    // before any loose header items.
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
  // Keeps the selection on the same row: with row 2 selected, an insert at 2 makes cur_sel_ 3.
  if (cur_sel_ >= index) ++cur_sel_;
  Renumber(index);
  return true;
}

bool CListUI::Remove(CControlUI* control) {
  auto lock = Lock();
  // Taken before the removal, since it is needed afterwards to renumber the rows that moved up.
  const int index = body_->GetItemIndex(control);
  if (index < 0) return false;
  // Removing the selected row leaves nothing selected and sends no notification. The next test is
  // then false, because no valid index is below -1.
  if (index == cur_sel_) cur_sel_ = -1;
  if (index < cur_sel_) --cur_sel_;
  if (!body_->Remove(control)) return false;
  Renumber(index);
  return true;
}

bool CListUI::RemoveAt(int index) {
  CControlUI* control = GetItemAt(index);
  // Goes through Remove so that the selection and the row numbers are corrected too.
  return control && Remove(control);
}

void CListUI::RemoveAll() {
  auto lock = Lock();
  cur_sel_ = -1;
  // Empties the body alone; the header and its columns stay.
  body_->RemoveAll();
}

// These three are not virtual in CContainerUI, so a call through a CContainerUI pointer sees the
// header and the body, not the rows.
CControlUI* CListUI::GetItemAt(int index) const { return body_->GetItemAt(index); }
int CListUI::GetItemIndex(CControlUI* control) const { return body_->GetItemIndex(control); }
int CListUI::GetCount() const { return body_->GetCount(); }

bool CListUI::SetItemOrder(const std::vector<CControlUI*>& order) {
  auto lock = Lock();
  // The selection follows the control, not the position: with rows A, B, C and B selected, the
  // order C, A, B changes cur_sel_ from 1 to 2. No notification is sent.
  CControlUI* selected = cur_sel_ >= 0 ? body_->GetItemAt(cur_sel_) : nullptr;
  if (!body_->SetItemOrder(order)) return false;
  cur_sel_ = selected ? body_->GetItemIndex(selected) : -1;
  Renumber(0);
  return true;
}

void CListUI::Renumber(int from) {
  for (int i = from; i < body_->GetCount(); ++i) {
    // A child that is not a list item gets no number but still takes up a position, so the numbers
    // match GetItemAt.
    if (IListItemUI* item = AsItem(body_->GetItemAt(i))) item->SetIndex(i);
  }
}

int CListUI::GetCurSel() const {
  auto lock = Lock();
  return cur_sel_;
}

// An index of -1 clears the selection; one at or beyond the row count returns false and leaves it
// as it was. Choosing the current row again returns true without scrolling or notifying.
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
  // Scrolling and notifying happen after the block above has released its lock.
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
  // Row positions already include the scroll offset, so the overshoot is simply added or
  // subtracted. With a body from 100 to 300 and scroll 40, a row starting at 80 gives 20, and a
  // row from 310 to 330 gives 70. A row that is already in view moves nothing.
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
  CControlUI::SetPos(rect, need_invalidate);
  // Places the two parts directly instead of using PlaceInLine: the header at the top, the body in
  // what remains.
  RECT area = pos_;
  area.left += inset_.left;
  area.top += inset_.top;
  area.right -= inset_.right;
  area.bottom -= inset_.bottom;
  // A hidden header or one without columns gets height 0, and the body starts at the top.
  // Otherwise the fixed height counts, or 24 when none is set: an area from 0 to 200 then gives
  // the body 24 to 200.
  int header_height = 0;
  if (header_->IsOwnVisible() && header_->GetCount() > 0) {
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
    // This and the child padding go to the body, which lays out the rows; the list's own SetPos
    // does not use its child_padding_.
    body_->EnableScrollBar(ParseBool(value));
  } else if (NameEquals(name, L"childpadding")) {
    body_->SetChildPadding(ParseInt(value));
  } else {
    CVerticalLayoutUI::SetAttribute(name, value);
  }
}

}  // namespace ui
