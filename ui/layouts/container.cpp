/*
 * Holds an ordered list of child controls, and lays them out, paints them, searches them and
 * scrolls them. Changes to the list or the spacing are made under Lock() and followed by
 * NeedUpdate once the lock is released; positions are then set from the top down through SetPos.
 * The plain container gives its children the same area, while PlaceInLine, with AxisShare dividing
 * the room, sets them one after another in a column or row. Scrolling shifts the area that
 * ChildArea returns, so a new scroll position needs a new layout. The lock must allow nesting on
 * one thread, as SetScrollPos holds it while SetPos takes it again.
 */
#include "ui/layouts/container.h"

#include <algorithm>

#include "ui/core/paint_manager.h"
#include "ui/render/render_engine.h"

namespace ui {
namespace {

constexpr int kScrollLine = 20;

// low wins when the bounds cross: Clamp(5, 10, 8) gives 10.
int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// The room of a column (vertical) or a row along its axis: children with an extent there keep
// it, within their limits; the others share what those, the paddings and the gaps leave.
class AxisShare {
 public:
  // Adds up the fixed room first, so that Take can share out the rest. In a column 300 high with a
  // gap of 10, children estimated at 50, 0 and 0 use 50 + 20 = 70, which leaves 230, or 115 for
  // each of the two others.
  AxisShare(const std::vector<CControlUI*>& items, bool vertical, SIZE available, int gap)
      : vertical_(vertical) {
    int fixed_total = 0;
    for (CControlUI* item : items) {
      if (!item->IsOwnVisible() || item->IsFloat()) continue;
      const int extent = Extent(item->EstimateSize(available));
      if (extent == 0) {
        ++adjustables_;
      } else {
        fixed_total += Limit(item, extent);
      }
      // Padding counts for sharing children too; it comes off the room before that is divided.
      const RECT padding = item->GetPadding();
      fixed_total += vertical_ ? padding.top + padding.bottom : padding.left + padding.right;
      ++placed_;
    }
    if (placed_ > 1) fixed_total += (placed_ - 1) * gap;
    remaining_ = std::max(0, Extent(available) - fixed_total);
  }

  // How many children are laid out along the axis (not hidden, not floating).
  int placed() const { return placed_; }

  // The next laid-out child's extent along the axis, from its estimated one (0: a share).
  int Take(const CControlUI* item, int estimated) {
    // Call this once for each child the constructor counted, with the same estimate, or the shares
    // won't add up. Dividing what is left by those still waiting passes rounding on to the last:
    // 100 among three gives 33, 33 and 34. Room that a limit frees goes to later children only:
    // with a maximum of 30 on the first of two, 100 splits into 30 and 70.
    if (estimated != 0) return Limit(item, estimated);
    const int share = Limit(item, adjustables_ > 1 ? remaining_ / adjustables_ : remaining_);
    remaining_ = std::max(0, remaining_ - share);
    --adjustables_;
    return share;
  }

 private:
  int Extent(SIZE size) const { return vertical_ ? size.cy : size.cx; }
  int Limit(const CControlUI* item, int extent) const {
    return vertical_ ? Clamp(extent, item->GetMinHeight(), item->GetMaxHeight())
                     : Clamp(extent, item->GetMinWidth(), item->GetMaxWidth());
  }

  const bool vertical_;
  int adjustables_ = 0;
  int placed_ = 0;
  int remaining_ = 0;
};

}  // namespace

// With auto destroy off the children outlive the container, and someone else has to delete them.
CContainerUI::~CContainerUI() {
  if (auto_destroy_) {
    for (CControlUI* item : items_) delete item;
  }
}

std::wstring CContainerUI::GetClass() const { return L"ContainerUI"; }

void* CContainerUI::GetInterface(const std::wstring& name) {
  // The void pointer holds a CContainerUI*, so it must be cast back to exactly that type.
  if (name == L"Container") return this;
  return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  auto lock = Lock();
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[index];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
  auto lock = Lock();
  const auto it = std::find(items_.begin(), items_.end(), control);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
  {
    auto lock = Lock();
    const auto it = std::find(items_.begin(), items_.end(), control);
    if (it == items_.end() || index < 0 || index >= static_cast<int>(items_.size())) return false;
    // index counts after the removal: moving A to 2 in A, B, C gives B, C, A.
    items_.erase(it);
    items_.insert(items_.begin() + index, control);
  }
  NeedUpdate();
  return true;
}

bool CContainerUI::SetItemOrder(const std::vector<CControlUI*>& order) {
  {
    auto lock = Lock();
    // Comparing sorted copies accepts a pure reordering only; a missing, foreign or repeated
    // control makes the lists differ, and nothing is changed.
    std::vector<CControlUI*> now(items_.begin(), items_.end());
    std::vector<CControlUI*> wanted(order);
    std::sort(now.begin(), now.end());
    std::sort(wanted.begin(), wanted.end());
    if (now != wanted) return false;
    items_.assign(order.begin(), order.end());
  }
  NeedUpdate();
  return true;
}

int CContainerUI::GetCount() const {
  auto lock = Lock();
  return static_cast<int>(items_.size());
}

bool CContainerUI::Add(CControlUI* control) {
  if (!control) return false;
  return AddAt(control, GetCount());
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
  if (!control) return false;
  {
    auto lock = Lock();
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > static_cast<int>(items_.size())) return false;
    // The child gets its manager and parent before it joins the list. init is false while the
    // container has no manager yet; SetManager passes one on to the children later.
    control->SetManager(manager_, this, manager_ != nullptr);
    if (!IsVisible()) control->SetInternVisible(false);
    items_.insert(items_.begin() + index, control);
  }
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* control) {
  {
    auto lock = Lock();
    const auto it = std::find(items_.begin(), items_.end(), control);
    if (it == items_.end()) return false;
    items_.erase(it);
    // Must come before the delete, so that the manager is handed a control that still exists.
    if (manager_) manager_->ReapObjects(control);
    if (auto_destroy_) delete control;
  }
  NeedUpdate();
  return true;
}

bool CContainerUI::RemoveAt(int index) {
  CControlUI* control = GetItemAt(index);
  return control && Remove(control);
}

void CContainerUI::RemoveAll() {
  {
    auto lock = Lock();
    for (CControlUI* item : items_) {
      if (manager_) manager_->ReapObjects(item);
      if (auto_destroy_) delete item;
    }
    items_.clear();
    scroll_y_ = 0;
  }
  NeedUpdate();
}

bool CContainerUI::IsAutoDestroy() const {
  auto lock = Lock();
  return auto_destroy_;
}

void CContainerUI::SetAutoDestroy(bool auto_destroy) {
  auto lock = Lock();
  auto_destroy_ = auto_destroy;
}

RECT CContainerUI::GetInset() const {
  auto lock = Lock();
  return inset_;
}

void CContainerUI::SetInset(RECT inset) {
  {
    auto lock = Lock();
    inset_ = inset;
  }
  NeedUpdate();
}

int CContainerUI::GetChildPadding() const {
  auto lock = Lock();
  return child_padding_;
}

void CContainerUI::SetChildPadding(int padding) {
  {
    auto lock = Lock();
    child_padding_ = padding;
  }
  NeedUpdate();
}

CControlUI* CContainerUI::FindSubControl(const std::wstring& name) {
  auto lock = Lock();
  // The lambda captures nothing so that it can be a plain function pointer; the name travels
  // through data, which it only reads.
  return FindControl(
      [](CControlUI* control, void* data) -> CControlUI* {
        return control->GetName() == *static_cast<const std::wstring*>(data) ? control : nullptr;
      },
      const_cast<std::wstring*>(&name), UIFIND_ALL);
}

bool CContainerUI::IsVScrollEnabled() const {
  auto lock = Lock();
  return vscroll_;
}

void CContainerUI::EnableScrollBar(bool vertical) {
  {
    auto lock = Lock();
    vscroll_ = vertical;
  }
  NeedUpdate();
}

SIZE CContainerUI::GetScrollPos() const {
  auto lock = Lock();
  return SIZE{0, scroll_y_};
}

SIZE CContainerUI::GetScrollRange() const {
  auto lock = Lock();
  return SIZE{0, scroll_range_};
}

void CContainerUI::SetScrollPos(SIZE pos) {
  {
    auto lock = Lock();
    // The range is the one set by the last SetScrollNeeded, so a request past either end stops
    // there. LineUp and LineDown rely on this.
    const int y = Clamp(pos.cy, 0, scroll_range_);
    if (y == scroll_y_) return;
    scroll_y_ = y;
    // The same rectangle again, to place the children at the new offset.
    SetPos(pos_, false);
  }
  Invalidate();
}

void CContainerUI::LineUp() { SetScrollPos(SIZE{0, GetScrollPos().cy - kScrollLine}); }
void CContainerUI::LineDown() { SetScrollPos(SIZE{0, GetScrollPos().cy + kScrollLine}); }

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  for (CControlUI* item : items_) item->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::SetVisible(bool visible) {
  auto lock = Lock();
  if (IsOwnVisible() == visible) return;
  CControlUI::SetVisible(visible);
  // Taken from IsVisible after the change and not from the argument, so that a container hidden by
  // its parent doesn't show its children.
  const bool reach = IsVisible();
  for (CControlUI* item : items_) item->SetInternVisible(reach);
}

void CContainerUI::SetInternVisible(bool visible) {
  auto lock = Lock();
  CControlUI::SetInternVisible(visible);
  const bool reach = IsVisible();
  for (CControlUI* item : items_) item->SetInternVisible(reach);
}

void CContainerUI::SetEnabled(bool enabled) { CControlUI::SetEnabled(enabled); }

// Top and bottom move together, so scrolling never changes the height. A container at 0,0,200,100
// with insets of 10 and scrolled by 30 gives 10,-20,190,60.
RECT CContainerUI::ChildArea() const {
  RECT area = pos_;
  area.left += inset_.left;
  area.top += inset_.top;
  area.right -= inset_.right;
  area.bottom -= inset_.bottom;
  area.top -= scroll_y_;
  area.bottom -= scroll_y_;
  return area;
}

// Works from pos_ and not from ChildArea, so insets and scrolling don't move a floating child.
// Each edge is a fraction of the container plus the fixed offset: with 0.5 for left and right, a
// width of 200, an offset of -20 and a fixed width of 40, the child runs from 80 to 120, which is
// centred.
void CContainerUI::SetFloatPos(CControlUI* control) {
  const POINT xy = control->GetFixedXY();
  const FloatPercent percent = control->GetFloatPercent();
  const auto at = [](double fraction, int length) { return static_cast<plat::LONG>(fraction * length); };
  const int width = pos_.Width();
  const int height = pos_.Height();
  RECT rect{pos_.left + at(percent.left, width) + xy.x, pos_.top + at(percent.top, height) + xy.y, 0, 0};
  rect.right = pos_.left + at(percent.right, width) + xy.x + control->GetFixedWidth();
  rect.bottom = pos_.top + at(percent.bottom, height) + xy.y + control->GetFixedHeight();
  control->SetPos(rect, false);
}

// With a height of 100 and insets of 10 above and below, 80 is visible, so a needed height of 200
// gives a range of 120. The position is clamped again because shorter content may leave it past
// the new end.
void CContainerUI::SetScrollNeeded(int needed_height) {
  const int visible = pos_.Height() - inset_.top - inset_.bottom;
  scroll_range_ = vscroll_ ? std::max(0, needed_height - visible) : 0;
  scroll_y_ = Clamp(scroll_y_, 0, scroll_range_);
}

void CContainerUI::SetPos(RECT rect, bool need_invalidate) {
  auto lock = Lock();
  CControlUI::SetPos(rect, need_invalidate);
  const RECT area = ChildArea();
  for (CControlUI* item : items_) {
    // Tests the child's own flag, so children are still laid out while the container itself is
    // hidden by a parent.
    if (!item->IsOwnVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(item);
      continue;
    }
    const RECT padding = item->GetPadding();
    item->SetPos(RECT{area.left + padding.left, area.top + padding.top,
                      area.right - padding.right, area.bottom - padding.bottom},
                 false);
  }
}

void CContainerUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"inset")) {
    SetInset(ParseRect(value));
  } else if (NameEquals(name, L"childpadding")) {
    SetChildPadding(ParseInt(value));
  } else if (NameEquals(name, L"vscrollbar")) {
    EnableScrollBar(ParseBool(value));
  } else if (NameEquals(name, L"autodestroy")) {
    SetAutoDestroy(ParseBool(value));
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CContainerUI::DoEvent(TEventUI& event) {
  // With nothing to scroll, the wheel goes on to the base class. Any wParam other than
  // kScrollLineUp scrolls down.
  if (event.Type == UIEVENT_SCROLLWHEEL && IsVScrollEnabled() && GetScrollRange().cy > 0) {
    if (event.wParam == kScrollLineUp) {
      LineUp();
    } else {
      LineDown();
    }
    return;
  }
  CControlUI::DoEvent(event);
}

// A container that fails one of the flag tests rules out its whole subtree. With UIFIND_HITTEST,
// data must point to a POINT.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC proc, void* data, UINT flags) {
  auto lock = Lock();
  if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((flags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  if ((flags & UIFIND_HITTEST) && !pos_.Contains(*static_cast<POINT*>(data))) return nullptr;
  if (flags & UIFIND_ME_FIRST) {
    if (CControlUI* found = CControlUI::FindControl(proc, data, flags)) return found;
  }
  if (flags & UIFIND_TOP_FIRST) {
    // Painting runs from first to last, so the last child lies on top and has to be asked first.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      if (CControlUI* found = (*it)->FindControl(proc, data, flags)) return found;
    }
  } else {
    for (CControlUI* item : items_) {
      if (CControlUI* found = item->FindControl(proc, data, flags)) return found;
    }
  }
  if (!(flags & UIFIND_ME_FIRST)) return CControlUI::FindControl(proc, data, flags);
  return nullptr;
}

void CContainerUI::DoPaint(cairo_t* cr, const RECT& paint) {
  CControlUI::DoPaint(cr, paint);
  cairo_save(cr);
  // Scrolled children may reach past the container's edges; the clip cuts them off there until
  // cairo_restore.
  cairo_rectangle(cr, pos_.left, pos_.top, pos_.Width(), pos_.Height());
  cairo_clip(cr);
  for (CControlUI* item : items_) {
    if (!item->IsVisible()) continue;
    const RECT at = item->GetPos();
    // Right and bottom edges are exclusive, so a child that ends exactly where the paint area
    // starts is skipped.
    if (at.right <= paint.left || at.left >= paint.right || at.bottom <= paint.top ||
        at.top >= paint.bottom || at.IsEmpty()) {
      continue;
    }
    item->DoPaint(cr, paint);
  }
  // Painted last so that it lies over the children. The range test also keeps PaintScrollThumb
  // from dividing by zero.
  if (vscroll_ && scroll_range_ > 0) PaintScrollThumb(cr);
  cairo_restore(cr);
}

// A thin thumb at the right edge: its length is the visible share, its place the position.
void CContainerUI::PaintScrollThumb(cairo_t* cr) {
  constexpr int kThumbWidth = 6;
  const int track = pos_.Height();
  const int total = track + scroll_range_;
  // With a track of 200 and a range of 200 the thumb is 200 * 200 / 400 = 100 long, and at
  // position 100 it starts 50 down. The lower bound of 20 keeps it visible in very long content.
  const int length = std::max(20, track * track / total);
  const int top = pos_.top + (track - length) * scroll_y_ / scroll_range_;
  CRenderEngine::DrawColor(cr, RECT{pos_.right - kThumbWidth - 2, top, pos_.right - 2, top + length},
                           0x80808080u, SIZE{kThumbWidth, kThumbWidth});
}

// Returns the length used along the line and the widest child across it, paddings included. Both
// are measured from the start of the area, so insets and the scroll position don't enter into
// them.
CContainerUI::LineExtent CContainerUI::PlaceInLine(bool vertical) {
  const RECT area = ChildArea();
  const SIZE available{area.Width(), area.Height()};
  AxisShare share(items_, vertical, available, child_padding_);
  const int start = vertical ? area.top : area.left;
  const int side_start = vertical ? area.left : area.top;
  int at = start;
  int widest = 0;
  for (CControlUI* item : items_) {
    // Hidden and floating children are skipped just as AxisShare skipped them, which keeps Take in
    // step with its count.
    if (!item->IsOwnVisible()) continue;
    if (item->IsFloat()) {
      SetFloatPos(item);
      continue;
    }
    SIZE size = item->EstimateSize(available);
    const RECT padding = item->GetPadding();
    // The same steps for both directions, on the extents along and across the line.
    plat::LONG& along = vertical ? size.cy : size.cx;
    plat::LONG& across = vertical ? size.cx : size.cy;
    const int lead = vertical ? padding.top : padding.left;
    const int trail = vertical ? padding.bottom : padding.right;
    const int side_lead = vertical ? padding.left : padding.top;
    const int side_trail = vertical ? padding.right : padding.bottom;
    along = share.Take(item, along);
    // A child without an extent across the line fills it, less its own paddings, and is then held
    // to its limits.
    if (across == 0) across = (vertical ? available.cx : available.cy) - side_lead - side_trail;
    across = vertical ? Clamp(across, item->GetMinWidth(), item->GetMaxWidth())
                      : Clamp(across, item->GetMinHeight(), item->GetMaxHeight());
    at += lead;
    const int side = side_start + side_lead;
    item->SetPos(vertical ? RECT{side, at, side + size.cx, at + size.cy} : RECT{at, side, at + size.cx, side + size.cy},
                 false);
    at += along + trail + child_padding_;
    widest = std::max(widest, static_cast<int>(across) + side_lead + side_trail);
  }
  // Takes back the gap added after the last child: two children of 50 with a gap of 10 reach 120
  // and report 110.
  if (share.placed() > 0) at -= child_padding_;
  return LineExtent{at - start, widest};
}

}  // namespace ui
