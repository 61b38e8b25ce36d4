/*
 * Implements the text-based controls as a chain of classes, where each handles its own attributes,
 * events and interface names and passes the rest to its base. A typical setter changes its field
 * under the control's lock, releases it and then asks for a repaint. Input sets state flags that
 * painting reads to choose images and text colours, and a completed click or key press goes
 * through Activate, which sends the notification. Options also register with the paint manager by
 * group so that selecting one clears the others, and animations advance on the manager's timer.
 */
#include "ui/controls.h"

#include <algorithm>

#include "ui/paint_manager.h"
#include "ui/render_engine.h"

namespace ui {
namespace {

// Clears both horizontal bits first, so "left" or an unknown word ends as DT_LEFT, which is 0.
// Other flags stay: 0x25 with "right" becomes 0x26.
UINT ParseAlign(const std::wstring& value, UINT style) {
  style &= ~(DT_CENTER | DT_RIGHT);
  if (value.find(L"center") != std::wstring::npos) style |= DT_CENTER;
  if (value.find(L"right") != std::wstring::npos) style |= DT_RIGHT;
  return style;
}

}  // namespace

// Labels.
CLabelUI::CLabelUI() = default;

std::wstring CLabelUI::GetClass() const { return L"LabelUI"; }

// Names are matched exactly, and an unknown one climbs the base classes. Returning this from the
// matching class gives the caller a pointer of that class, which it must cast back to the same
// type.
void* CLabelUI::GetInterface(const std::wstring& name) {
  if (name == L"Label") return this;
  return CControlUI::GetInterface(name);
}

Colour CLabelUI::GetTextColor() const {
  auto lock = Lock();
  return text_colour_;
}

// The inner block ends the lock before Invalidate, so the repaint is never requested with this
// lock held. The setters below follow the same pattern.
void CLabelUI::SetTextColor(Colour colour) {
  {
    auto lock = Lock();
    text_colour_ = colour;
  }
  Invalidate();
}

Colour CLabelUI::GetDisabledTextColor() const {
  auto lock = Lock();
  return disabled_text_colour_;
}

void CLabelUI::SetDisabledTextColor(Colour colour) {
  {
    auto lock = Lock();
    disabled_text_colour_ = colour;
  }
  Invalidate();
}

int CLabelUI::GetFont() const {
  auto lock = Lock();
  return font_;
}

void CLabelUI::SetFont(int font) {
  {
    auto lock = Lock();
    font_ = font;
  }
  Invalidate();
}

UINT CLabelUI::GetTextStyle() const {
  auto lock = Lock();
  return text_style_;
}

void CLabelUI::SetTextStyle(UINT style) {
  {
    auto lock = Lock();
    text_style_ = style;
  }
  Invalidate();
}

RECT CLabelUI::GetTextPadding() const {
  auto lock = Lock();
  return text_padding_;
}

void CLabelUI::SetTextPadding(RECT padding) {
  {
    auto lock = Lock();
    text_padding_ = padding;
  }
  Invalidate();
}

bool CLabelUI::IsShowHtml() const {
  auto lock = Lock();
  return show_html_;
}

void CLabelUI::SetShowHtml(bool show_html) {
  {
    auto lock = Lock();
    show_html_ = show_html;
  }
  Invalidate();
}

// Measures the text only when automatic width is on and no fixed width is set. Text 60 wide with
// paddings of 5 and 5 gives 70. The height is always the fixed one, even when the text wraps.
SIZE CLabelUI::EstimateSize(SIZE available) {
  auto lock = Lock();
  if (!auto_calc_width_ || fixed_.cx > 0) return fixed_;
  const SIZE text = CRenderEngine::MeasureText(manager_, text_, font_, show_html_, available.cx);
  return SIZE{text.cx + text_padding_.left + text_padding_.right, fixed_.cy};
}

// Flag attributes read the current style, change their own bits and store it back, so several of
// them on one element add up in any order.
void CLabelUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"textcolor")) {
    SetTextColor(ParseColour(value));
  } else if (NameEquals(name, L"disabledtextcolor")) {
    SetDisabledTextColor(ParseColour(value));
  } else if (NameEquals(name, L"font")) {
    SetFont(ParseInt(value));
  } else if (NameEquals(name, L"align")) {
    SetTextStyle(ParseAlign(value, GetTextStyle()));
  } else if (NameEquals(name, L"valign")) {
    // Any value without "center" clears the flag, so "top" and "bottom" give the same style.
    UINT style = GetTextStyle() & ~DT_VCENTER;
    if (value.find(L"center") != std::wstring::npos) style |= DT_VCENTER;
    SetTextStyle(style);
  } else if (NameEquals(name, L"textpadding")) {
    SetTextPadding(ParseRect(value));
  } else if (NameEquals(name, L"showhtml")) {
    SetShowHtml(ParseBool(value));
  } else if (NameEquals(name, L"endellipsis")) {
    const UINT style = GetTextStyle();
    SetTextStyle(ParseBool(value) ? style | DT_END_ELLIPSIS : style & ~DT_END_ELLIPSIS);
  } else if (NameEquals(name, L"multiline") || NameEquals(name, L"wordbreak")) {
    // Both names do the same. Wrapping and single line exclude each other, so one bit is set as
    // the other is cleared: 0x24 with "true" becomes 0x14.
    const UINT style = GetTextStyle();
    SetTextStyle(ParseBool(value) ? (style | DT_WORDBREAK) & ~DT_SINGLELINE
                                  : (style | DT_SINGLELINE) & ~DT_WORDBREAK);
  } else if (NameEquals(name, L"autocalcwidth")) {
    auto lock = Lock();
    auto_calc_width_ = ParseBool(value);
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CLabelUI::PaintText(cairo_t* cr) {
  if (text_.empty()) return;
  // A colour of 0 means not set. The manager's default is used then, or opaque black when the
  // control has no manager yet.
  Colour colour = text_colour_ ? text_colour_ : (manager_ ? manager_->GetDefaultFontColor() : 0xFF000000u);
  // The disabled colour is applied last, so it also wins over the hot, pushed or selected colour
  // that a derived class put into text_colour_.
  if (!IsEnabled() && disabled_text_colour_) colour = disabled_text_colour_;
  RECT rect = pos_;
  rect.left += text_padding_.left;
  rect.top += text_padding_.top;
  rect.right -= text_padding_.right;
  rect.bottom -= text_padding_.bottom;
  CRenderEngine::DrawText(cr, manager_, rect, text_, colour, font_, text_style_, show_html_);
}

// Replaces the label's style: text wraps and starts at the top left, since no centring flag is
// set.
CTextUI::CTextUI() {
  text_style_ = DT_WORDBREAK;
  show_html_ = false;
}

std::wstring CTextUI::GetClass() const { return L"TextUI"; }

void* CTextUI::GetInterface(const std::wstring& name) {
  if (name == L"Text") return this;
  return CLabelUI::GetInterface(name);
}

// A release anywhere on an enabled text containing "{a" is reported as a link, and the base class
// does not see that event. Other events take the label's path.
void CTextUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled() && GetText().find(L"{a") != std::wstring::npos) {
    Notify(kNotifyLink, 0);
    return;
  }
  CLabelUI::DoEvent(event);
}

// Buttons.
CButtonUI::CButtonUI() { text_style_ = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

std::wstring CButtonUI::GetClass() const { return L"ButtonUI"; }

void* CButtonUI::GetInterface(const std::wstring& name) {
  if (name == L"Button") return this;
  return CLabelUI::GetInterface(name);
}

// Generates a getter and setter for one image name. Setting the same name again returns early
// without a repaint, so callers may set it repeatedly at little cost.
#define QUIL_IMAGE_PROPERTY(Class, Getter, Setter, field) \
  std::wstring Class::Getter() const {                    \
    auto lock = Lock();                                   \
    return field;                                         \
  }                                                       \
  void Class::Setter(const std::wstring& image) {         \
    {                                                     \
      auto lock = Lock();                                 \
      if (field == image) return;                         \
      field = image;                                      \
    }                                                     \
    Invalidate();                                         \
  }
QUIL_IMAGE_PROPERTY(CButtonUI, GetNormalImage, SetNormalImage, normal_image_)
QUIL_IMAGE_PROPERTY(CButtonUI, GetHotImage, SetHotImage, hot_image_)
QUIL_IMAGE_PROPERTY(CButtonUI, GetPushedImage, SetPushedImage, pushed_image_)
QUIL_IMAGE_PROPERTY(CButtonUI, GetFocusedImage, SetFocusedImage, focused_image_)
QUIL_IMAGE_PROPERTY(CButtonUI, GetDisabledImage, SetDisabledImage, disabled_image_)
QUIL_IMAGE_PROPERTY(COptionUI, GetSelectedImage, SetSelectedImage, selected_image_)
QUIL_IMAGE_PROPERTY(CProgressUI, GetForeImage, SetForeImage, fore_progress_image_)
#undef QUIL_IMAGE_PROPERTY

void CButtonUI::SetHotTextColor(Colour colour) {
  auto lock = Lock();
  hot_text_colour_ = colour;
}

void CButtonUI::SetPushedTextColor(Colour colour) {
  auto lock = Lock();
  pushed_text_colour_ = colour;
}

bool CButtonUI::IsHot() const {
  auto lock = Lock();
  return hot_;
}

bool CButtonUI::IsPushed() const {
  auto lock = Lock();
  return pushed_;
}

// The common end of mouse clicks and key presses. When the base class refuses, no click is sent.
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  Notify(kNotifyClick);
  return true;
}

void CButtonUI::SetEnabled(bool enabled) {
  {
    auto lock = Lock();
    // Forgets a press in progress, so releasing the mouse after the button was disabled is not a
    // click, and enabling it again does not show it as hot or pushed.
    if (!enabled) hot_ = pushed_ = captured_ = false;
  }
  CControlUI::SetEnabled(enabled);
}

void CButtonUI::DoEvent(TEventUI& event) {
  // The range covers event values 1 to 8, the mouse events up to the double click. A button that
  // ignores the mouse hands these to its parent, but still handles keys, focus and timers itself.
  if (!IsMouseEnabled() && event.Type >= UIEVENT_MOUSEMOVE && event.Type <= UIEVENT_DBLCLICK) {
    if (parent_) parent_->DoEvent(event);
    return;
  }
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    // The second press of a quick pair arrives as a double click. Treating it as a press lets its
    // release count as a click too.
    case UIEVENT_DBLCLICK:
      if (!IsEnabled()) return;
      {
        auto lock = Lock();
        // captured_ records that the press began here and lasts until the release; pushed_ is only
        // the look and follows the pointer.
        pushed_ = captured_ = true;
      }
      Invalidate();
      Notify(kNotifyButtonDown);
      return;
    case UIEVENT_MOUSEMOVE: {
      bool changed = false;
      {
        auto lock = Lock();
        // During a press the button pops up when the pointer leaves and goes down again when it
        // returns. Moves that do not cross the edge cause no repaint.
        if (captured_) {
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
        // A click needs both the press and the release on the button, so dragging off before
        // letting go cancels it.
        click = captured_ && pos_.Contains(event.ptMouse);
        pushed_ = captured_ = false;
      }
      Invalidate();
      // Runs after the flags are cleared and the lock is released, so a click handler finds the
      // button no longer pushed and can call its methods.
      if (click) Activate();
      return;
    }
    case UIEVENT_MOUSEENTER:
      // A disabled button does not become hot.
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
        // Cleared even when disabled, so the hot look cannot stay behind; only the notification
        // depends on the enabled state.
        hot_ = false;
      }
      Invalidate();
      if (IsEnabled()) Notify(kNotifyMouseLeave);
      return;
    case UIEVENT_KEYDOWN:
      // Space and Return end here even if Activate refuses; other keys go on to the base class.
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
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// Tries the states from strongest to weakest: disabled, pushed, hot, focused, normal. A state
// without an image, or whose image fails to draw, falls through to the next. A pushed button with
// only a hot and a normal image thus shows the hot one while the pointer is over it.
void CButtonUI::PaintStatusImage(cairo_t* cr) {
  if (!enabled_ && !disabled_image_.empty() && DrawImage(cr, pos_, disabled_image_)) return;
  if (pushed_ && !pushed_image_.empty() && DrawImage(cr, pos_, pushed_image_)) return;
  if (hot_ && !hot_image_.empty() && DrawImage(cr, pos_, hot_image_)) return;
  if (focused_ && !focused_image_.empty() && DrawImage(cr, pos_, focused_image_)) return;
  if (!normal_image_.empty()) DrawImage(cr, pos_, normal_image_);
}

// Lends the state's colour to the label's painting through text_colour_ and puts the old one back
// afterwards; without that the hot colour would stay after the pointer left. Pushed wins over hot.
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
  // The manager's group holds plain pointers that Selected calls through, so an option must leave
  // it before it is destroyed.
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

// Leaves the old group under its old name before taking the new one. Without a manager only the
// name is kept, and SetManager registers it later.
void COptionUI::SetGroup(const std::wstring& group) {
  auto lock = Lock();
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  group_ = group;
  if (manager_ && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

bool COptionUI::IsSelected() const {
  auto lock = Lock();
  return selected_;
}

// Sets this option first, then clears the rest of its group, so for a moment two can be selected.
// If A is selected and B is chosen, A's selectchanged arrives before B's.
void COptionUI::Selected(bool selected) {
  std::vector<COptionUI*> others;
  {
    auto lock = Lock();
    // An unchanged state sends nothing, so options in the group that are already clear stay
    // silent.
    if (selected_ == selected) return;
    selected_ = selected;
    // Works on a copy of the group, because the notifications sent in the loop may lead to changes
    // in the manager's list. Clearing collects no others, so the calls go only one level deep.
    // Before the manager and group are set, no other option is cleared.
    if (selected && manager_ && !group_.empty()) others = manager_->GetOptionGroup(group_);
  }
  for (COptionUI* other : others) {
    if (other != this) other->Selected(false);
  }
  Invalidate();
  Notify(kNotifySelectChanged);
}

void COptionUI::SetSelectedTextColor(Colour colour) {
  auto lock = Lock();
  selected_text_colour_ = colour;
}

bool COptionUI::Activate() {
  // Calls the control's version and not the button's, which would send a click before the
  // selection changed and then a second one below.
  if (!CControlUI::Activate()) return false;
  // An option alone switches on and off like a check box. In a group a click can only select, so
  // clicking the selected one changes nothing but still sends the click.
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
  // Covers a group named before the option had a manager, as SetGroup could not register it then.
  if (manager && !group_.empty()) manager->AddOptionGroup(group_, this);
}

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"group")) {
    SetGroup(value);
  } else if (NameEquals(name, L"selected")) {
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

// The selected images come before all the button's states, so a selected option with a selected
// image does not show its pushed or disabled one. Without such an image it looks like a plain
// button.
void COptionUI::PaintStatusImage(cairo_t* cr) {
  if (selected_) {
    if (hot_ && !selected_hot_image_.empty() && DrawImage(cr, pos_, selected_hot_image_)) return;
    if (!selected_image_.empty() && DrawImage(cr, pos_, selected_image_)) return;
  }
  CButtonUI::PaintStatusImage(cr);
}

// The selected colour becomes the base colour for the button's painting, where a pushed or hot
// colour can still replace it. Each level restores what it found.
void COptionUI::PaintText(cairo_t* cr) {
  const Colour saved = text_colour_;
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

// Progress.
std::wstring CProgressUI::GetClass() const { return L"ProgressUI"; }

void* CProgressUI::GetInterface(const std::wstring& name) {
  if (name == L"Progress") return this;
  return CLabelUI::GetInterface(name);
}

int CProgressUI::GetMinValue() const {
  auto lock = Lock();
  return min_;
}

void CProgressUI::SetMinValue(int value) {
  auto lock = Lock();
  min_ = value;
}

int CProgressUI::GetMaxValue() const {
  auto lock = Lock();
  return max_value_;
}

void CProgressUI::SetMaxValue(int value) {
  auto lock = Lock();
  max_value_ = value;
}

int CProgressUI::GetValue() const {
  auto lock = Lock();
  return value_;
}

void CProgressUI::SetValue(int value) {
  {
    auto lock = Lock();
    // Clamped to the range as it is now, so set the range first: with a maximum of 100, 150 is
    // stored as 100, and raising the maximum later does not bring it back. If the minimum is above
    // the maximum, the minimum is stored.
    value_ = std::max(min_, std::min(value, max_value_));
  }
  Invalidate();
}

void CProgressUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"min")) {
    SetMinValue(ParseInt(value));
  } else if (NameEquals(name, L"max")) {
    SetMaxValue(ParseInt(value));
  } else if (NameEquals(name, L"value")) {
    SetValue(ParseInt(value));
  } else if (NameEquals(name, L"foreimage")) {
    SetForeImage(value);
  } else if (NameEquals(name, L"forecolor")) {
    auto lock = Lock();
    fore_colour_ = ParseColour(value);
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

void CProgressUI::PaintStatusImage(cairo_t* cr) {
  // An empty or reversed range draws no bar and would otherwise divide by zero or a negative
  // number below.
  if (max_value_ <= min_) return;
  RECT done = pos_;
  // Multiplies before dividing to keep precision, in long long so that wide bars with large values
  // do not overflow. A width of 120 at value 40 of 0 to 100 gives 48 pixels.
  done.right = pos_.left + static_cast<int>(static_cast<long long>(pos_.Width()) *
                                            (value_ - min_) / (max_value_ - min_));
  if (done.IsEmpty()) return;
  if (fore_colour_) CRenderEngine::DrawColor(cr, done, fore_colour_, border_round_);
  if (!fore_progress_image_.empty()) {
    // The image is laid over the whole control and clipped to the finished part, so progress
    // uncovers it without stretching. The restore lifts the clip for later drawing.
    cairo_save(cr);
    cairo_rectangle(cr, done.left, done.top, done.Width(), done.Height());
    cairo_clip(cr);
    DrawImage(cr, pos_, fore_progress_image_);
    cairo_restore(cr);
  }
}

// Animation: the background image is a horizontal strip of frames.
std::wstring CAnimationUI::GetClass() const { return L"AnimationUI"; }

void* CAnimationUI::GetInterface(const std::wstring& name) {
  if (name == L"Animation") return this;
  return CLabelUI::GetInterface(name);
}

int CAnimationUI::GetFrameCount() const {
  auto lock = Lock();
  return frames_;
}

int CAnimationUI::GetCurrentFrame() const {
  auto lock = Lock();
  return frame_;
}

void CAnimationUI::Start() {
  // A single frame or a hidden control needs no timer. The interval is read here, so a changed one
  // counts from the next start.
  if (manager_ && IsVisible() && GetFrameCount() > 1) manager_->SetTimer(this, kFrameTimer, elapse_);
}

void CAnimationUI::DoInit() { Start(); }

void CAnimationUI::SetVisible(bool visible) {
  // The base class goes first because Start checks IsVisible. Hiding stops the timer but keeps the
  // frame, so showing the control again continues from there.
  CLabelUI::SetVisible(visible);
  if (!manager_) return;
  if (visible) {
    Start();
  } else {
    manager_->KillTimer(this, kFrameTimer);
  }
}

void CAnimationUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
    {
      auto lock = Lock();
      // Wraps to the first frame: with 4 frames, 3 is followed by 0. The lower bound of 1 keeps
      // the remainder from dividing by zero.
      frame_ = (frame_ + 1) % std::max(1, frames_);
    }
    Invalidate();
    return;
  }
  CLabelUI::DoEvent(event);
}

void CAnimationUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"frames")) {
    auto lock = Lock();
    frames_ = std::max(1, ParseInt(value));
  } else if (NameEquals(name, L"elapse")) {
    auto lock = Lock();
    // At least 10, which also catches text that is not a number, read as 0, and negative values,
    // which would become huge when cast to unsigned.
    elapse_ = static_cast<UINT>(std::max(10, ParseInt(value)));
  } else {
    CLabelUI::SetAttribute(name, value);
  }
}

// Replaces the normal background drawing, which would show the whole strip, with the current frame
// alone.
void CAnimationUI::PaintBkImage(cairo_t* cr) {
  if (bk_image_.empty()) return;
  CRenderEngine::DrawImageFrame(cr, manager_, pos_, bk_image_, frame_, frames_);
}

}  // namespace ui
