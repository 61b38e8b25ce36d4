/*
 * Fills a tile layout with app tiles built from one template and scrolls it by pointer or wheel.
 * Mouse events record the drag points or start a kinetic run; the scroll position itself moves on
 * the timer, which follows the drag while the button is held and afterwards plays the run until it
 * fades or reaches an end. IsDragging and Kinetics read the same drag flag and run, so the event
 * code changes them under the control's lock.
 */
#include "shell/pages/recommend/tile_list_ui.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/core/paint_manager.h"

namespace {

constexpr ui::SIZE kItemSize{82, 102};

// The root is cut to a whole number before the multiplication, so lengths go in fives: a speed of
// 8 gives 10 steps, 100 and 120 both give 50.
unsigned StepsFor(int delta) {
  return 5 * static_cast<unsigned>(std::sqrt(static_cast<double>(std::abs(delta))));
}

bool IsMouseEvent(int type) {
  return (type >= ui::UIEVENT_MOUSEMOVE && type <= ui::UIEVENT_SCROLLWHEEL) || type == ui::UIEVENT_CONTEXTMENU;
}

}  // namespace

void KineticScroll::Wheel(bool up) {
  // Squaring the share matches the fade in Step. A notch against the current direction counts 12
  // instead of 8: a run of -8 with all its steps left becomes 4 on an upward notch and turns at
  // once.
  const double share = count ? static_cast<double>(left) / count : 0.0;
  const int remaining = count ? static_cast<int>(share * share * delta) : 0;
  if (up) {
    delta = remaining + (delta >= 0 ? 8 : 12);
  } else {
    delta = remaining - (delta <= 0 ? 8 : 12);
  }
  delta = std::clamp(delta, -kWheelLimit, kWheelLimit);
  count = left = StepsFor(delta);
}

void KineticScroll::Fling(int dy) {
  delta = std::clamp(dy, -kFlingLimit, kFlingLimit);
  count = left = StepsFor(delta);
}

int KineticScroll::Step() {
  if (left == 0 || count == 0) return 0;
  --left;
  const double share = static_cast<double>(left) / count;
  // Falls with the square of the share left: at a speed of 8 over 10 steps the first step is 6
  // (0.81 * 8), and with 3 steps left it is cut to 0.
  return static_cast<int>(share * share * delta);
}

CTileListUI::CTileListUI() {
  SetItemSize(kItemSize);
  EnableScrollBar(true);
  // This first Create loads the markup into the builder; its tile is dropped, and MakeTile then
  // builds each tile with the shorter call.
  delete item_template_.Create(kLayoutAppTile, L"XML", this);
}

CTileListUI::~CTileListUI() = default;

ui::CControlUI* CTileListUI::MakeTile(const std::wstring& user_data) {
  ui::CControlUI* tile = item_template_.Create(this);
  if (!tile) return nullptr;
  tile->SetUserData(user_data);
  if (!Add(tile)) {
    delete tile;
    return nullptr;
  }
  return tile;
}

bool CTileListUI::AddAppTile(const std::wstring& name, const std::wstring& icon, std::int64_t app_id) {
  ui::CControlUI* tile = MakeTile(std::to_wstring(app_id));
  auto* container = tile ? static_cast<ui::CContainerUI*>(tile->GetInterface(L"Container")) : nullptr;
  // A tile whose root is no container still counts as added, only without icon and name.
  if (!container) return tile != nullptr;
  if (ui::CControlUI* image = container->FindSubControl(L"apkicon")) {
    image->SetBkImage(L"");
    image->SetBkImage(icon);
  }
  if (ui::CControlUI* label = container->FindSubControl(L"apkname")) {
    label->SetText(name);
    label->SetToolTip(name);
  }
  if (ui::CControlUI* mark = container->FindSubControl(L"apksel")) mark->SetVisible(true);
  return true;
}

bool CTileListUI::AddBlankTile() { return MakeTile(L"0") != nullptr; }

bool CTileListUI::IsDragging() const {
  auto lock = Lock();
  return captured_;
}

KineticScroll CTileListUI::Kinetics() const {
  auto lock = Lock();
  return kinetics_;
}

// Callers hold the lock. last_ is the pointer at the latest timer tick, so the distance from it is
// the speed: released 30 pixels lower, the list gets a run of 25 steps.
void CTileListUI::EndDrag(ui::POINT pt, bool fling) {
  captured_ = false;
  if (manager_) manager_->SetCursor(ui::Cursor::kArrow);
  if (fling && pt.y != last_.y) {
    kinetics_.Fling(pt.y - last_.y);
    return;  // the timer runs the fling
  }
  kinetics_.Stop();
  if (manager_) manager_->KillTimer(this, kScrollTimer);
}

void CTileListUI::DoEvent(ui::TEventUI& event) {
  if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
    if (parent_) {
      parent_->DoEvent(event);
    } else {
      CContainerUI::DoEvent(event);
    }
    return;
  }
  switch (event.Type) {
    case ui::UIEVENT_BUTTONDOWN:
      if (!IsEnabled()) break;
      {
        auto lock = Lock();
        captured_ = true;
        last_ = current_ = event.ptMouse;
        kinetics_.Stop();
      }
      // The hand holds the list while it is dragged.
      if (manager_) {
        manager_->SetCursor(ui::Cursor::kHand);
        manager_->SetTimer(this, kScrollTimer, kScrollElapseMs);
      }
      return;
    case ui::UIEVENT_MOUSEMOVE: {
      auto lock = Lock();
      if (!captured_) break;
      // The button went up where this window did not see it: the drag ends there.
      if (!(event.wParam & plat::MK_LBUTTON)) {
        EndDrag(event.ptMouse, false);
        return;
      }
      current_ = event.ptMouse;
      return;
    }
    case ui::UIEVENT_TIMER: {
      if (event.wParam != kScrollTimer) break;
      auto lock = Lock();
      const int pos = GetScrollPos().cy;
      if (captured_) {
        // The content follows the pointer: position 100 with the pointer gone from 50 to 60
        // becomes 90.
        SetScrollPos(ui::SIZE{0, pos + last_.y - current_.y});
        last_ = current_;
        return;
      }
      if (kinetics_.left > 0) {
        const int step = kinetics_.Step();
        // A step cut to 0, or one pushing past the top or bottom, ends the run early and falls
        // through to the stop below.
        if ((step > 0 && pos != 0) || (step < 0 && pos != GetScrollRange().cy)) {
          SetScrollPos(ui::SIZE{0, pos - step});
          return;
        }
      }
      kinetics_.Stop();
      if (manager_) manager_->KillTimer(this, kScrollTimer);
      return;
    }
    case ui::UIEVENT_SCROLLWHEEL: {
      {
        auto lock = Lock();
        kinetics_.Wheel(event.wParam == ui::kScrollLineUp);
      }
      if (manager_) manager_->SetTimer(this, kScrollTimer, kScrollElapseMs);
      return;
    }
    case ui::UIEVENT_BUTTONUP: {
      auto lock = Lock();
      if (!captured_) return;
      EndDrag(event.ptMouse, true);
      return;
    }
    default:
      break;
  }
  CContainerUI::DoEvent(event);
}
