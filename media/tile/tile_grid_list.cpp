/*
 * Scrolls a tall grid while holding only the lines its source asks for. Each placement tells the
 * source the width, takes the grid's height for the scroll range, has the source show the lines
 * around the view, and then places them. items_ and tops_ run in parallel, sorted by top, and
 * change together under the lock. Lines that leave become spares, which the list owns until they
 * are taken again.
 */
#include "media/tile/tile_grid_list.h"

#include <algorithm>

#include "ui/core/paint_manager.h"

namespace {

// The view's height before the list was first laid out.
constexpr int kUnplacedViewHeight = 1000;

}  // namespace

CTileGridListUI::~CTileGridListUI() {
  // The source drops its pointers to the lines before they are destroyed. Spares are in no layout,
  // so they are deleted here.
  if (source_ != nullptr) source_->ListDestroyed();
  for (ui::CControlUI* spare : spares_) delete spare;
}

std::wstring CTileGridListUI::GetClass() const { return L"TileGridUI"; }

void* CTileGridListUI::GetInterface(const std::wstring& name) {
  if (name == kTileGridListClass) return this;
  return ui::CVerticalLayoutUI::GetInterface(name);
}

void CTileGridListUI::SetPos(ui::RECT rect, bool need_invalidate) {
  auto lock = Lock();
  // The vertical layout's own SetPos is passed over: lines are placed by tops_, since those above
  // the range have no control to stack on.
  ui::CControlUI::SetPos(rect, need_invalidate);
  // The width comes first, as it can change the tiles per row and with them the height and lines
  // asked for next.
  if (source_ != nullptr) source_->WidthChanged(GetWidth());
  SetScrollNeeded(source_ != nullptr ? source_->GridHeight() : 0);
  ShowAroundView();
  const ui::RECT area = ChildArea();
  const ui::SIZE available{area.Width(), area.Height()};
  for (std::size_t i = 0; i < items_.size(); ++i) {
    ui::CControlUI* line = items_[i];
    if (!line->IsOwnVisible()) continue;
    const ui::RECT padding = line->GetPadding();
    const int top = area.top + tops_[i] + padding.top;
    line->SetPos(ui::RECT{area.left + padding.left, top, area.right - padding.right,
                          top + static_cast<int>(line->EstimateSize(available).cy)},
                 false);
  }
}

void CTileGridListUI::RemoveAll() {
  {
    auto lock = Lock();
    tops_.clear();
  }
  ui::CVerticalLayoutUI::RemoveAll();
}

void CTileGridListUI::Refresh() {
  {
    auto lock = Lock();
    ShowAroundView();
  }
  NeedUpdate();
}

void CTileGridListUI::ShowAroundView() {
  if (source_ == nullptr) return;
  const int height = pos_.Height() - inset_.top - inset_.bottom;
  const int view = height > 0 ? height : kUnplacedViewHeight;
  // One view of slack on either side: at scroll 2000 with a view of 600, the range is 1400 to
  // 3200.
  source_->ShowRange(scroll_y_ - view, scroll_y_ + 2 * view);
}

void CTileGridListUI::ShowLine(ui::CControlUI* line, int top) {
  auto lock = Lock();
  const auto at = std::upper_bound(tops_.begin(), tops_.end(), top);
  // Taken before the insert, which makes the iterator at invalid.
  const auto index = at - tops_.begin();
  tops_.insert(at, top);
  items_.insert(items_.begin() + index, line);
  line->SetManager(manager_, this, manager_ != nullptr);
  line->SetInternVisible(IsVisible());
}

void CTileGridListUI::HideLine(ui::CControlUI* line) {
  auto lock = Lock();
  const auto found = std::find(items_.begin(), items_.end(), line);
  if (found == items_.end()) return;
  // The index is worked out while found is still valid, so tops_ is erased before items_.
  tops_.erase(tops_.begin() + (found - items_.begin()));
  items_.erase(found);
  AddSpare(line);
}

// The caller takes over the spare, or gets null when none is accepted.
ui::CControlUI* CTileGridListUI::TakeSpare(const std::function<bool(ui::CControlUI*)>& accept) {
  auto lock = Lock();
  const auto found = std::find_if(spares_.begin(), spares_.end(), accept);
  if (found == spares_.end()) return nullptr;
  ui::CControlUI* spare = *found;
  spares_.erase(found);
  return spare;
}

void CTileGridListUI::AddSpare(ui::CControlUI* control) {
  auto lock = Lock();
  // Nothing of the window points into a control that left it.
  if (manager_ != nullptr) manager_->ReapObjects(control);
  spares_.push_back(control);
}
