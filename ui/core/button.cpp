/*
 * Turns mouse and key events into hot, pushed and captured flags, from which the paint methods
 * pick images and colours. A press sets the capture, moves then only switch the pushed look, and a
 * release inside the rectangle calls the virtual Activate, as do space and return, so an option
 * changes its selection without handling events itself. Event handling releases the tree lock
 * before it asks for a repaint or notifies. Options are listed in the paint manager by group name,
 * and selecting one deselects the others through that list.
 */
#include "ui/core/button.h"

#include <algorithm>

#include "ui/core/image_property.h"
#include "ui/core/paint_manager.h"
#include "ui/render/render_engine.h"

namespace ui {

CButtonUI::CButtonUI() { text_style_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

std::wstring CButtonUI::GetClass() const { return L"ButtonUI"; }

void* CButtonUI::GetInterface(const std::wstring& name) {
  // The void* holds a CButtonUI*, so a caller must cast it back to exactly that type. Unmatched
  // names go up the base classes, which is why an option also answers to "Button".
  if (name == L"Button") return this;
  return CLabelUI::GetInterface(name);
}

QUIL_IMAGE_PROPERTY(CButtonUI, GetNormalImage, SetNormalImage, normal_image_)
QUIL_IMAGE_PROPERTY(CButtonUI, GetHotImage, SetHotImage, hot_image_)
QUIL_IMAGE_PROPERTY(CButtonUI, GetPushedImage, SetPushedImage, pushed_image_)
QUIL_IMAGE_PROPERTY(CButtonUI, GetFocusedImage, SetFocusedImage, focused_image_)
QUIL_IMAGE_PROPERTY(CButtonUI, GetDisabledImage, SetDisabledImage, disabled_image_)
QUIL_IMAGE_PROPERTY(COptionUI, GetSelectedImage, SetSelectedImage, selected_image_)
#undef QUIL_IMAGE_PROPERTY

void CButtonUI::SetHotTextColor(Colour colour) {
  auto lock = Lock();
  hot_text_colour_ = colour;
}

void CButtonUI::SetPushedTextColor(Colour colour) {
  auto lock = Lock();
  pushed_text_colour_ = colour;
}

void CButtonUI::SetHotBkColor(Colour colour) {
  {
    auto lock = Lock();
    hot_bk_colour_ = colour;
  }
  Invalidate();
}

void CButtonUI::SetDisabledBkColor(Colour colour) {
  {
    auto lock = Lock();
    disabled_bk_colour_ = colour;
  }
  Invalidate();
}

bool CButtonUI::IsHot() const {
  auto lock = Lock();
  return hot_;
}

bool CButtonUI::IsPushed() const {
  auto lock = Lock();
  return pushed_;
}

bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  Notify(kNotifyClick);
  return true;
}

void CButtonUI::SetEnabled(bool enabled) {
  {
    auto lock = Lock();
    // Dropping the capture means that a release arriving after the button was disabled is no
    // click, and that it isn't still pushed when enabled again.
    if (!enabled) hot_ = pushed_ = captured_ = false;
  }
  CControlUI::SetEnabled(enabled);
}

void CButtonUI::DoEvent(TEventUI& event) {
  // The range test depends on the numeric order of the UIEVENT_ values: a mouse event added
  // outside it would still reach a button with the mouse turned off.
  if (!IsMouseEnabled() && event.Type >= UIEVENT_MOUSEMOVE && event.Type <= UIEVENT_DBLCLICK) {
    if (parent_) parent_->DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    // A double click counts as a press, so the release that follows it can click again.
    case UIEVENT_DBLCLICK:
      if (!IsEnabled()) return;
      {
        auto lock = Lock();
        pushed_ = captured_ = true;
      }
      Invalidate();
      Notify(kNotifyButtonDown);
      return;
    case UIEVENT_MOUSEMOVE: {
      bool changed = false;
      {
        auto lock = Lock();
        if (captured_) {
          // With pos_ 10,10,110,40, a press at 50,20 and a move to 150,20 clears pushed_ but keeps
          // captured_; moving back sets pushed_ again. Only these crossings repaint.
          const bool inside = pos_.Contains(event.ptMouse);
          changed = pushed_ != inside;
          pushed_ = inside;
        }
      }
      if (changed) Invalidate();
      return;
    }
    case UIEVENT_BUTTONUP: {
      bool click = false;
      {
        auto lock = Lock();
        // Must be read before the next line clears the capture. A release whose press began
        // elsewhere has no capture and doesn't click.
        click = captured_ && pos_.Contains(event.ptMouse);
        pushed_ = captured_ = false;
      }
      Invalidate();
      if (click) Activate();
      return;
    }
    case UIEVENT_MOUSEENTER:
      if (!IsEnabled()) return;
      {
        auto lock = Lock();
        hot_ = true;
      }
      Invalidate();
      Notify(kNotifyMouseEnter);
      return;
    case UIEVENT_MOUSELEAVE:
      {
        auto lock = Lock();
        // Cleared even when disabled, unlike the enter case, so that the hot look can't stick;
        // only the notification depends on the enabled state.
        hot_ = false;
      }
      Invalidate();
      if (IsEnabled()) Notify(kNotifyMouseLeave);
      return;
    case UIEVENT_KEYDOWN:
      if (event.chKey == L' ' || event.wParam == plat::VK_RETURN) {
        Activate();
        return;
      }
      break;
    default:
      break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"normalimage")) {
    SetNormalImage(value);
  } else if (NameEquals(name, L"hotimage")) {
    SetHotImage(value);
  } else if (NameEquals(name, L"pushedimage")) {
    SetPushedImage(value);
  } else if (NameEquals(name, L"focusedimage")) {
    SetFocusedImage(value);
  } else if (NameEquals(name, L"disabledimage")) {
    SetDisabledImage(value);
  } else if (NameEquals(name, L"hottextcolor")) {
    SetHotTextColor(ParseColour(value));
  } else if (NameEquals(name, L"pushedtextcolor")) {
    SetPushedTextColor(ParseColour(value));
  } else if (NameEquals(name, L"hotbkcolor")) {
    SetHotBkColor(ParseColour(value));
  } else if (NameEquals(name, L"disabledbkcolor")) {
    SetDisabledBkColor(ParseColour(value));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CButtonUI::PaintBkColor(cairo_t* cr) {
  // The base painter reads bk_colour_, so the state's colour is put there for one call and then
  // restored. Disabled goes before hot, and a colour of 0 counts as unset.
  const Colour saved = bk_colour_;
  if (!enabled_ && disabled_bk_colour_) {
    bk_colour_ = disabled_bk_colour_;
  } else if (hot_ && hot_bk_colour_) {
    bk_colour_ = hot_bk_colour_;
  }
  CLabelUI::PaintBkColor(cr);
  bk_colour_ = saved;
}

void CButtonUI::PaintStatusImage(cairo_t* cr) {
  // The first image that is set and draws successfully wins. A button both pushed and hot, with
  // only a hot image, falls through the pushed test and shows the hot one.
  if (!enabled_ && !disabled_image_.empty() && DrawImage(cr, pos_, disabled_image_)) return;
  if (pushed_ && !pushed_image_.empty() && DrawImage(cr, pos_, pushed_image_)) return;
  if (hot_ && !hot_image_.empty() && DrawImage(cr, pos_, hot_image_)) return;
  if (focused_ && !focused_image_.empty() && DrawImage(cr, pos_, focused_image_)) return;
  if (!normal_image_.empty()) DrawImage(cr, pos_, normal_image_);
}

void CButtonUI::PaintText(cairo_t* cr) {
  const Colour saved = text_colour_;
  if (pushed_ && pushed_text_colour_) {
    text_colour_ = pushed_text_colour_;
  } else if (hot_ && hot_text_colour_) {
    text_colour_ = hot_text_colour_;
  }
  CLabelUI::PaintText(cr);
  text_colour_ = saved;
}

// Options and check boxes.
COptionUI::~COptionUI() {
  // The manager's group list holds plain pointers, so the option has to leave it before it is
  // destroyed.
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
}

std::wstring COptionUI::GetClass() const { return L"OptionUI"; }

void* COptionUI::GetInterface(const std::wstring& name) {
  if (name == L"Option") return this;
  return CButtonUI::GetInterface(name);
}

std::wstring COptionUI::GetGroup() const {
  auto lock = Lock();
  return group_;
}

void COptionUI::SetGroup(const std::wstring& group) {
  auto lock = Lock();
  // Removal needs the old name, so it comes before the assignment. Without a manager only the name
  // is stored, and SetManager registers it later.
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  group_ = group;
  if (manager_ && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

bool COptionUI::IsSelected() const {
  auto lock = Lock();
  return selected_;
}

void COptionUI::Selected(bool selected) {
  std::vector<CControlUI*> others;
  {
    auto lock = Lock();
    // Set before the others are called; the early return for an unchanged state also keeps group
    // members from calling one another endlessly.
    if (selected_ == selected) return;
    selected_ = selected;
    if (selected && manager_ && !group_.empty()) others = manager_->GetOptionGroup(group_);
  }
  for (CControlUI* other : others) {
    auto* option = static_cast<COptionUI*>(other->GetInterface(L"Option"));
    // If B is selected and A gets Selected(true), B gets Selected(false), which gathers no others,
    // and B's notification goes out before A's.
    if (option && option != this) option->Selected(false);
  }
  Invalidate();
  Notify(kNotifySelectChanged);
}

void COptionUI::SetSelectedTextColor(Colour colour) {
  auto lock = Lock();
  selected_text_colour_ = colour;
}

bool COptionUI::Activate() {
  if (!CControlUI::Activate()) return false;
  // An option in a group can only be turned on by activation; one without a group toggles.
  // Activating a selected group member sends the click but no selection change.
  if (GetGroup().empty()) {
    Selected(!IsSelected());
  } else {
    Selected(true);
  }
  Notify(kNotifyClick);
  return true;
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  CButtonUI::SetManager(manager, parent, init);
  if (manager && !group_.empty()) manager->AddOptionGroup(group_, this);
}

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"group")) {
    SetGroup(value);
  } else if (NameEquals(name, L"selected")) {
    // Deselects others only if the group and manager are already set, so "group" has to come
    // before "selected" in the attributes for that to happen.
    Selected(ParseBool(value));
  } else if (NameEquals(name, L"selectedimage")) {
    SetSelectedImage(value);
  } else if (NameEquals(name, L"selectedhotimage")) {
    auto lock = Lock();
    selected_hot_image_ = value;
  } else if (NameEquals(name, L"selectedtextcolor")) {
    SetSelectedTextColor(ParseColour(value));
  } else {
    CButtonUI::SetAttribute(name, value);
  }
}

void COptionUI::PaintStatusImage(cairo_t* cr) {
  // A selected image that draws replaces the button's images altogether, the disabled and pushed
  // ones included.
  if (selected_) {
    if (hot_ && !selected_hot_image_.empty() && DrawImage(cr, pos_, selected_hot_image_)) return;
    if (!selected_image_.empty() && DrawImage(cr, pos_, selected_image_)) return;
  }
  CButtonUI::PaintStatusImage(cr);
}

void COptionUI::PaintText(cairo_t* cr) {
  const Colour saved = text_colour_;
  // Serves as the normal colour for the button's painter, so hot and pushed colours still override
  // it.
  if (selected_ && selected_text_colour_) text_colour_ = selected_text_colour_;
  CButtonUI::PaintText(cr);
  text_colour_ = saved;
}

std::wstring CCheckBoxUI::GetClass() const { return L"CheckBoxUI"; }

void* CCheckBoxUI::GetInterface(const std::wstring& name) {
  if (name == L"CheckBox") return this;
  return COptionUI::GetInterface(name);
}

void CCheckBoxUI::SetCheck(bool check) { Selected(check); }
bool CCheckBoxUI::GetCheck() const { return IsSelected(); }

}  // namespace ui
