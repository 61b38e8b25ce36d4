/*
 * Holds the state that controls share, sets it from attributes, and supplies the default event,
 * search and paint steps that derived controls override. A typical setter changes its field under
 * the tree lock, then leaves that scope and asks the manager for a repaint, or for a layout when
 * size, place or visibility changes. Without a manager, locking, repaint and layout requests and
 * notifications do nothing, so a control can be filled with attributes before SetManager attaches
 * it. Unhandled events climb through parent_ until a control takes them or the root is reached.
 */
#include "ui/core/control.h"

#include <cwchar>

#include "ui/core/paint_manager.h"
#include "ui/render/render_engine.h"

namespace ui {
namespace {

// "left,top,right,bottom" as fractions; missing ones are 0.
FloatPercent ParseFractions(const std::wstring& value) {
  double n[4] = {};
  const wchar_t* p = value.c_str();
  for (double& fraction : n) {
    wchar_t* end = nullptr;
    fraction = std::wcstod(p, &end);
    // Stops at the first gap: "0.5,,1,1" gives 0.5,0,0,0, because the empty second field converts
    // nothing. The decimal sign that wcstod accepts follows the C locale.
    if (end == p || *end != L',') break;
    p = end + 1;
  }
  return FloatPercent{n[0], n[1], n[2], n[3]};
}

}  // namespace

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // The derived parts are already destroyed here, so the manager may use the pointer only as a
  // plain CControlUI.
  if (manager_) manager_->ReapObjects(this);
}

std::wstring CControlUI::GetClass() const { return L"ControlUI"; }

void* CControlUI::GetInterface(const std::wstring& name) {
  return name == L"Control" ? this : nullptr;
}

// Controls of one manager share one mutex. It is recursive, so a method holding it can call others
// that lock again. The caller must keep the result in a named variable, since a temporary would
// unlock at once; without a manager the result owns nothing.
std::unique_lock<std::recursive_mutex> CControlUI::Lock() const {
  if (!manager_) return {};
  return std::unique_lock(manager_->TreeMutex());
}

std::wstring CControlUI::GetName() const {
  auto lock = Lock();
  return name_;
}

void CControlUI::SetName(const std::wstring& name) {
  auto lock = Lock();
  name_ = name;
}

std::wstring CControlUI::GetText() const {
  auto lock = Lock();
  return text_;
}

void CControlUI::SetText(const std::wstring& text) {
  {
    auto lock = Lock();
    // Setting the same text again costs no repaint.
    if (text_ == text) return;
    text_ = text;
  }
  Invalidate();
}

std::wstring CControlUI::GetToolTip() const {
  auto lock = Lock();
  return tooltip_;
}

void CControlUI::SetToolTip(const std::wstring& text) {
  auto lock = Lock();
  tooltip_ = text;
}

std::wstring CControlUI::GetUserData() const {
  auto lock = Lock();
  return user_data_;
}

void CControlUI::SetUserData(const std::wstring& text) {
  auto lock = Lock();
  user_data_ = text;
}

UINT_PTR CControlUI::GetTag() const {
  auto lock = Lock();
  return tag_;
}

void CControlUI::SetTag(UINT_PTR tag) {
  auto lock = Lock();
  tag_ = tag;
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
  // Both pointers are stored before Init so that DoInit can use them. A root, having no parent,
  // isn't initialised from here.
  manager_ = manager;
  parent_ = parent;
  if (init && parent) Init();
}

void CControlUI::Init() {
  if (inited_) return;
  // Set before the call, so a DoInit that leads back here doesn't run twice, and neither does
  // attaching the control again later.
  inited_ = true;
  DoInit();
}

bool CControlUI::IsVisible() const {
  auto lock = Lock();
  // Two independent switches: the control's own wish and the one set through SetInternVisible.
  // Changing one never loses the other, and IsOwnVisible reports the first alone.
  return visible_ && intern_visible_;
}

bool CControlUI::IsOwnVisible() const {
  auto lock = Lock();
  return visible_;
}

void CControlUI::SetVisible(bool visible) {
  {
    auto lock = Lock();
    if (visible_ == visible) return;
    visible_ = visible;
    // Hiding the focused control gives up the focus, so that it doesn't stay on something that
    // can't be seen.
    if (focused_ && !visible && manager_) manager_->SetFocus(nullptr);
  }
  NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
  auto lock = Lock();
  intern_visible_ = visible;
}

bool CControlUI::IsEnabled() const {
  auto lock = Lock();
  return enabled_;
}

void CControlUI::SetEnabled(bool enabled) {
  {
    auto lock = Lock();
    if (enabled_ == enabled) return;
    enabled_ = enabled;
  }
  Invalidate();
}

bool CControlUI::IsMouseEnabled() const {
  auto lock = Lock();
  return mouse_enabled_;
}

void CControlUI::SetMouseEnabled(bool enabled) {
  auto lock = Lock();
  mouse_enabled_ = enabled;
}

bool CControlUI::IsFocused() const {
  auto lock = Lock();
  return focused_;
}

void CControlUI::SetFocus() {
  // Leaves focused_ alone; in this class the flag changes only when DoEvent receives the focus
  // events.
  if (manager_) manager_->SetFocus(this);
}

bool CControlUI::IsFloat() const {
  auto lock = Lock();
  return float_;
}

void CControlUI::SetFloat(bool is_float) {
  {
    auto lock = Lock();
    float_ = is_float;
  }
  NeedParentUpdate();
}

FloatPercent CControlUI::GetFloatPercent() const {
  auto lock = Lock();
  return float_percent_;
}

void CControlUI::SetFloatPercent(FloatPercent percent) {
  {
    auto lock = Lock();
    float_percent_ = percent;
  }
  NeedParentUpdate();
}

RECT CControlUI::GetPos() const {
  auto lock = Lock();
  return pos_;
}

void CControlUI::SetPos(RECT rect, bool need_invalidate) {
  {
    auto lock = Lock();
    // An inverted rectangle collapses onto its left or top edge: 50,10,30,40 becomes 50,10,50,40,
    // with width 0 instead of -20.
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
    pos_ = rect;
  }
  if (need_invalidate) Invalidate();
}

int CControlUI::GetWidth() const { return GetPos().Width(); }
int CControlUI::GetHeight() const { return GetPos().Height(); }

POINT CControlUI::GetFixedXY() const {
  auto lock = Lock();
  return fixed_xy_;
}

void CControlUI::SetFixedXY(POINT xy) {
  {
    auto lock = Lock();
    fixed_xy_ = xy;
  }
  NeedParentUpdate();
}

// A negative value is ignored and the old one stays. With a fixed width of 80, both -1 and 80
// return from the whole setter without a layout, while 100 is stored and asks for one after the
// lock is released.
#define QUIL_SIZE_PROPERTY(Getter, Setter, field)  \
  int CControlUI::Getter() const {                 \
    auto lock = Lock();                            \
    return field;                                  \
  }                                                \
  void CControlUI::Setter(int value) {             \
    {                                              \
      auto lock = Lock();                          \
      if (value < 0 || field == value) return;     \
      field = value;                               \
    }                                              \
    NeedParentUpdate();                            \
  }
QUIL_SIZE_PROPERTY(GetFixedWidth, SetFixedWidth, fixed_.cx)
QUIL_SIZE_PROPERTY(GetFixedHeight, SetFixedHeight, fixed_.cy)
QUIL_SIZE_PROPERTY(GetMinWidth, SetMinWidth, min_.cx)
QUIL_SIZE_PROPERTY(GetMaxWidth, SetMaxWidth, max_.cx)
QUIL_SIZE_PROPERTY(GetMinHeight, SetMinHeight, min_.cy)
QUIL_SIZE_PROPERTY(GetMaxHeight, SetMaxHeight, max_.cy)
#undef QUIL_SIZE_PROPERTY

RECT CControlUI::GetPadding() const {
  auto lock = Lock();
  return padding_;
}

void CControlUI::SetPadding(RECT padding) {
  {
    auto lock = Lock();
    padding_ = padding;
  }
  NeedParentUpdate();
}

SIZE CControlUI::EstimateSize(SIZE) {
  // The base has no content to measure, so it ignores the size passed in and reports the fixed
  // size; controls sized by their content have to override this.
  auto lock = Lock();
  return fixed_;
}

Colour CControlUI::GetBkColor() const {
  auto lock = Lock();
  return bk_colour_;
}

void CControlUI::SetBkColor(Colour colour) {
  {
    auto lock = Lock();
    bk_colour_ = colour;
  }
  Invalidate();
}

Colour CControlUI::GetBorderColor() const {
  auto lock = Lock();
  return border_colour_;
}

void CControlUI::SetBorderColor(Colour colour) {
  {
    auto lock = Lock();
    border_colour_ = colour;
  }
  Invalidate();
}

int CControlUI::GetBorderSize() const {
  auto lock = Lock();
  return border_size_;
}

void CControlUI::SetBorderSize(int size) {
  {
    auto lock = Lock();
    border_size_ = size;
  }
  Invalidate();
}

SIZE CControlUI::GetBorderRound() const {
  auto lock = Lock();
  return border_round_;
}

void CControlUI::SetBorderRound(SIZE round) {
  {
    auto lock = Lock();
    border_round_ = round;
  }
  Invalidate();
}

std::wstring CControlUI::GetBkImage() const {
  auto lock = Lock();
  return bk_image_;
}

void CControlUI::SetBkImage(const std::wstring& image) {
  {
    auto lock = Lock();
    if (bk_image_ == image) return;
    bk_image_ = image;
  }
  Invalidate();
}

void CControlUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (NameEquals(name, L"name")) {
    SetName(value);
  } else if (NameEquals(name, L"text")) {
    SetText(value);
  } else if (NameEquals(name, L"tooltip")) {
    SetToolTip(value);
  } else if (NameEquals(name, L"userdata")) {
    SetUserData(value);
  } else if (NameEquals(name, L"pos")) {
    // The rectangle 10,20,110,50 gives the position 10,20, width 100 and height 30. If right is
    // less than left the width is negative, so SetFixedWidth keeps the earlier one.
    const RECT rect = ParseRect(value);
    SetFixedXY(POINT{rect.left, rect.top});
    SetFixedWidth(rect.Width());
    SetFixedHeight(rect.Height());
  } else if (NameEquals(name, L"padding")) {
    SetPadding(ParseRect(value));
  } else if (NameEquals(name, L"width")) {
    SetFixedWidth(ParseInt(value));
  } else if (NameEquals(name, L"height")) {
    SetFixedHeight(ParseInt(value));
  } else if (NameEquals(name, L"minwidth")) {
    SetMinWidth(ParseInt(value));
  } else if (NameEquals(name, L"maxwidth")) {
    SetMaxWidth(ParseInt(value));
  } else if (NameEquals(name, L"minheight")) {
    SetMinHeight(ParseInt(value));
  } else if (NameEquals(name, L"maxheight")) {
    SetMaxHeight(ParseInt(value));
  } else if (NameEquals(name, L"bkcolor")) {
    SetBkColor(ParseColour(value));
  } else if (NameEquals(name, L"bordercolor")) {
    SetBorderColor(ParseColour(value));
  } else if (NameEquals(name, L"bordersize")) {
    SetBorderSize(ParseInt(value));
  } else if (NameEquals(name, L"borderround")) {
    SetBorderRound(ParseSize(value));
  } else if (NameEquals(name, L"bkimage")) {
    SetBkImage(value);
  } else if (NameEquals(name, L"foreimage")) {
    auto lock = Lock();
    fore_image_ = value;
  } else if (NameEquals(name, L"visible")) {
    SetVisible(ParseBool(value));
  } else if (NameEquals(name, L"enabled")) {
    SetEnabled(ParseBool(value));
  } else if (NameEquals(name, L"mouse")) {
    SetMouseEnabled(ParseBool(value));
  } else if (NameEquals(name, L"float")) {
    // "true", or the fractions of the parent "left,top,right,bottom".
    if (value.find(L',') == std::wstring::npos) {
      SetFloat(ParseBool(value));
    } else {
      // The fractions are stored before floating is turned on, so a layout that sees the control
      // as floating already has them.
      SetFloatPercent(ParseFractions(value));
      SetFloat(true);
    }
  } else {
    auto lock = Lock();
    // Names no class handled are kept as name, U+001F, value, U+001E, so neither part may contain
    // those characters. A repeated name is appended, not replaced. Handled attributes never get
    // here, and GetAttribute doesn't find them.
    extra_attributes_ += name + L'\x1f' + value + L'\x1e';
  }
}

std::wstring CControlUI::GetAttribute(const std::wstring& name) const {
  auto lock = Lock();
  std::wstring found;
  size_t start = 0;
  while (start < extra_attributes_.size()) {
    const size_t split = extra_attributes_.find(L'\x1f', start);
    const size_t end = extra_attributes_.find(L'\x1e', split);
    if (NameEquals(extra_attributes_.substr(start, split - start), name.c_str())) {
      // For "a", U+001F, "1", U+001E, split is 1 and end is 3, giving the value "1" and the next
      // start 4. The loop runs on after a match so that the last setting wins. An unknown name and
      // an empty value both give an empty string.
      found = extra_attributes_.substr(split + 1, end - split - 1);
    }
    start = end + 1;
  }
  return found;
}

void CControlUI::ApplyAttributeList(const std::wstring& list) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == L' ') ++i;
    const size_t equals = list.find(L'=', i);
    if (equals == std::wstring::npos || equals + 1 >= list.size()) return;
    // Whatever character follows the equals sign is the quote, so a value may contain the other
    // kind but not its own. In width="80" the equals sign is at 5 and the closing quote at 9, so
    // two characters from 7 are taken and the scan resumes at 10. A malformed item ends the parse,
    // and the attributes before it stay applied.
    const wchar_t quote = list[equals + 1];
    const size_t end = list.find(quote, equals + 2);
    if (end == std::wstring::npos) return;
    SetAttribute(list.substr(i, equals - i), list.substr(equals + 2, end - equals - 2));
    i = end + 1;
  }
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC proc, void* data, UINT flags) {
  if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
  if ((flags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
  // With this flag, data must point to a POINT, as it is cast without a check. Controls that fail
  // a filter never reach proc.
  if ((flags & UIFIND_HITTEST) &&
      (!IsMouseEnabled() || !GetPos().Contains(*static_cast<POINT*>(data)))) {
    return nullptr;
  }
  return proc(this, data);
}

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

void CControlUI::DoEvent(TEventUI& event) {
  // Focus and timer events concern this control alone and stop here; the rest go to the parent, so
  // a container can handle what its children leave.
  switch (event.Type) {
    case UIEVENT_SETFOCUS: {
      auto lock = Lock();
      focused_ = true;
      break;
    }
    case UIEVENT_KILLFOCUS: {
      auto lock = Lock();
      focused_ = false;
      break;
    }
    case UIEVENT_TIMER:
      Notify(kNotifyTimer, event.wParam, event.lParam);
      break;
    default:
      if (parent_) parent_->DoEvent(event);
      break;
  }
}

// Only tests whether activation is allowed; derived classes call this first and act when it
// returns true.
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

void CControlUI::Invalidate() {
  if (manager_) manager_->Invalidate();
}

void CControlUI::NeedUpdate() {
  if (manager_) manager_->NeedUpdate();
}

void CControlUI::NeedParentUpdate() { NeedUpdate(); }

void CControlUI::Notify(const std::wstring& type, WPARAM wparam, LPARAM lparam) {
  // The control itself is passed as the sender, so handlers can tell which one raised the
  // notification.
  if (manager_) manager_->SendNotify(this, type, wparam, lparam);
}

bool CControlUI::DrawImage(cairo_t* cr, const RECT& rect, const std::wstring& image) {
  return CRenderEngine::DrawImageString(cr, manager_, rect, rect, image);
}

void CControlUI::DoPaint(cairo_t* cr, const RECT&) {
  // The order sets the layers: each step paints over the ones before it, which puts the text above
  // the images and the border on top. Derived controls replace single steps rather than this
  // sequence.
  PaintBkColor(cr);
  PaintBkImage(cr);
  PaintStatusImage(cr);
  PaintText(cr);
  PaintBorder(cr);
}

void CControlUI::PaintBkColor(cairo_t* cr) {
  // Colour 0 means no background, and the return also skips the cover note below, since a floating
  // control without a fill hides nothing. Both calls read bk_colour_, so a colour that a button
  // swaps in for its state reaches them too.
  if (!bk_colour_) return;
  CRenderEngine::DrawColor(cr, pos_, bk_colour_, border_round_);
  // A floating control is drawn over its siblings: what they drew under it is hidden.
  if (float_) CRenderEngine::NoteCover(cr, pos_, bk_colour_);
}

void CControlUI::PaintBkImage(cairo_t* cr) {
  if (!bk_image_.empty()) DrawImage(cr, pos_, bk_image_);
  // Drawn second, so it lies over the background image but still under the status image and text.
  if (!fore_image_.empty()) DrawImage(cr, pos_, fore_image_);
}

void CControlUI::PaintStatusImage(cairo_t*) {}

void CControlUI::PaintText(cairo_t*) {}

void CControlUI::PaintBorder(cairo_t* cr) {
  // The focus colour applies only if set: a focused control whose focus colour is 0 keeps its
  // normal border. Nothing is drawn when the chosen colour is 0 or the size isn't positive.
  const Colour colour = focused_ && focus_border_colour_ ? focus_border_colour_ : border_colour_;
  if (border_size_ > 0 && colour) {
    CRenderEngine::DrawBorder(cr, pos_, border_size_, colour, border_round_);
  }
}

}  // namespace ui
